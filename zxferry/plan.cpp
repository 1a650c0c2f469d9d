#include "zxferry/plan.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "zxferry/batch.h"
#include "zxferry/names.h"

namespace zx::ferry {

std::optional<Format> target_format(const std::string& to, const std::string& output) {
  if (!to.empty()) {
    if (to == "hobeta" || to == "dir") return Format::hobeta;
    return format_from_name(to);
  }
  return format_from_name(lower_extension(output));
}

std::vector<PlannedOutput> plan_outputs(const std::vector<std::string>& inputs, const std::string& directory,
                                        const std::string& extension) {
  const std::string prefix = directory.empty() ? "" : directory + "/";
  std::vector<PlannedOutput> planned(inputs.size());
  std::unordered_map<std::string, std::size_t> first_of;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string stem = inputs[i] == "-" ? std::string("stdin") : input_stem(inputs[i]);
    planned[i].path = prefix + stem + "." + extension;
    auto [at, fresh] = first_of.emplace(planned[i].path, i);
    if (!fresh) planned[i].taken_by = at->second;
  }
  return planned;
}

std::string taken_message(const PlannedOutput& planned) {
  return planned.path + " is the output of an earlier input too; not written";
}

bool make_output_directory(FileSystem& files, const std::string& directory, Report& report) {
  const std::string dir = directory.empty() ? "." : directory;
  auto made = files.make_directories(dir);
  if (!made) report.message(dir + ": " + made.error());
  return made.ok();
}

// The work per small file is a few system calls, and creating files in one directory
// does not run in parallel (the threads only queue for the directory's lock): a thread
// for every 8 MiB of input.
unsigned threads_for(unsigned jobs, FileSystem& files, const std::vector<std::string>& paths) {
  if (jobs != 0) return jobs;
  constexpr std::uint64_t kBytesPerThread = std::uint64_t{8} << 20;
  std::uint64_t total = 0;
  for (const std::string& p : paths)
    if (p != "-") total += files.status(p).size;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(total / kBytesPerThread, 1, default_threads()));
}

int run_outcomes(std::size_t count, unsigned threads, const std::function<void(std::size_t, Outcome&)>& job,
                 Report& report) {
  std::vector<Outcome> outcomes(count);
  int status = 0;
  run_in_order(
      count, threads, [&](std::size_t i) { job(i, outcomes[i]); },
      [&](std::size_t i) {
        report.clear_progress();
        report.deliver(outcomes[i], status);
        outcomes[i] = Outcome();
      },
      [&](std::size_t done, std::size_t total) { report.progress(done, total); });
  report.clear_progress();
  return status;
}

}  // namespace zx::ferry
