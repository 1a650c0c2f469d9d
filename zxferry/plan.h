// Planning a run's outputs: the target format, and every output's name, decided in one
// pass over the inputs before any file is written. Names are given out in input order,
// so which input gets a name and which is refused does not depend on which finishes
// first.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zxferry/file_system.h"
#include "zxferry/recognise.h"
#include "zxferry/report.h"

namespace zx::ferry {

// The target of --to FORMAT (hobeta and dir both name a directory of Hobeta files), or
// else of the output's extension.
std::optional<Format> target_format(const std::string& to, const std::string& output);

struct PlannedOutput {
  std::string path;  // where the input's output goes
  // The earlier input whose output has this name too: this input's output is refused,
  // never written over the other.
  std::optional<std::size_t> taken_by;
};

// One output per input in directory ("" for the current one): the input's stem ("stdin"
// for standard input) and the extension.
std::vector<PlannedOutput> plan_outputs(const std::vector<std::string>& inputs, const std::string& directory,
                                        const std::string& extension);
// The message for an input whose planned output is taken.
std::string taken_message(const PlannedOutput& planned);

// The directory a run's outputs go to (-d; "" or "." the current one), made with every
// missing directory above it, for every target alike. False, with the reason told to the
// report, when something else is in the way or it cannot be made.
bool make_output_directory(FileSystem& files, const std::string& directory, Report& report);

// Threads for a batch: as asked, or one per core, but small batches get fewer.
unsigned threads_for(unsigned jobs, FileSystem& files, const std::vector<std::string>& paths);

// Runs job(i, outcome) for every input on the threads and delivers the outcomes to the
// report in input order, with progress between; returns the run's status (0 or 1).
int run_outcomes(std::size_t count, unsigned threads, const std::function<void(std::size_t, Outcome&)>& job,
                 Report& report);

}  // namespace zx::ferry
