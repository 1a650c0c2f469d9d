#include "zxferry/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "hobeta/hobeta.h"
#include "platform/program.h"
#include "tape/tap.h"
#include "zxferry/batch.h"
#include "zxferry/info.h"
#include "zxferry/names.h"
#include "zxferry/output.h"
#include "zxferry/version.h"

namespace zx::ferry {

namespace {

using nlohmann::json;

void diagnose(const std::string& name, const std::string& message) {
  std::string line = "zxferry: " + name + ": " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
  platform::note_standard_output_error(errno);
  return false;
}

// Ends a run: standard output is an output too (the shared check of every program, with
// the command's status 1 for it).
int finish(int status) { return platform::console_checked_status(status); }

// How long a run goes before its progress bar shows: a second, or the milliseconds in
// ZXFERRY_PROGRESS_AFTER_MS (for tests, which cannot wait for a slow run; a value that is
// not a plain number is ignored).
std::chrono::milliseconds progress_delay() {
  constexpr std::chrono::milliseconds kDefault{1000};
  const char* text = std::getenv("ZXFERRY_PROGRESS_AFTER_MS");
  if (text == nullptr || *text < '0' || *text > '9') return kDefault;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 86'400'000ULL) return kDefault;
  return std::chrono::milliseconds(static_cast<long long>(value));
}

// A progress bar on a terminal, once a run has taken longer than about a second.
class Progress {
 public:
  Progress()
      : start_(std::chrono::steady_clock::now()), delay_(progress_delay()), terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  void update(std::size_t done, std::size_t total) {
    if (!terminal_ || total < 2) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < delay_) return;
    if (shown_ && now - last_ < std::chrono::milliseconds(100) && done != total) return;
    last_ = now;
    shown_ = true;
    constexpr std::size_t kWidth = 40;
    std::size_t filled = done * kWidth / total;
    std::string bar(filled, '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done, total);
    std::fflush(stderr);
  }
  void clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  std::chrono::milliseconds delay_;
  bool terminal_;
  bool shown_ = false;
};

std::string base_name(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string stem_of(const std::string& path) {
  std::string base = base_name(path);
  std::size_t dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

std::string extension_of(const std::string& path) {
  std::string base = base_name(path);
  std::size_t dot = base.find_last_of('.');
  return dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

// One input's result for ordered delivery.
struct Outcome {
  std::string out;                     // for standard output
  std::vector<std::string> messages;   // diagnostics, already prefixed with the name
  bool failed = false;
};

void deliver(Outcome& o, int& status) {
  if (!o.out.empty()) print(o.out);
  for (const std::string& m : o.messages) {
    std::string line = "zxferry: " + m + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (o.failed) status = 1;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory of Hobeta files as one source: every regular file in it that is a valid
// Hobeta file, in byte order of the names.
Result<Contents, std::string> read_hobeta_directory(const std::string& path, const ConvertOptions& options,
                                                   std::vector<std::string>& notes) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return fail("cannot open the directory: " + std::string(std::strerror(errno)));
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  Contents contents;
  contents.format = Format::hobeta;
  contents.is_tape = false;
  contents.disk = trdos::new_disk(options.disk_type);
  for (const std::string& name : names) {
    std::string full = path + "/" + name;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto bytes = read_input(full);
    if (!bytes) {
      notes.push_back(name + ": " + bytes.error());
      continue;
    }
    ByteSpan b = bytes->bytes();
    if (identify(b, name).best.format != Format::hobeta ||
        hobeta::check_hobeta(b.first(std::min<std::size_t>(b.size(), 17)), b.size()) != hobeta::HobetaCheck::valid) {
      notes.push_back(name + ": not a Hobeta file; left out");
      continue;
    }
    auto one = read_contents(b, Format::hobeta, options);
    if (!one) {
      notes.push_back(name + ": " + one.error());
      continue;
    }
    contents.disk.files.push_back(one->disk.files.front());
  }
  return contents;
}

Result<Contents, std::string> open_source(const std::string& path, const ConvertOptions& options,
                                          std::vector<std::string>& warnings, InputFile& keep) {
  auto bytes = read_input(path);
  if (!bytes && path != "-" && is_directory(path)) return read_hobeta_directory(path, options, warnings);
  if (!bytes) return fail(bytes.error());
  keep = std::move(*bytes);
  Identification id = identify(keep.bytes(), path);
  if (!id.recognised) return fail("not recognised: " + id.best.reason);
  auto contents = id.best.format == Format::archive && is_first_of_volumes(path, keep.bytes())
                      ? read_archive_volumes(path, options)
                      : read_contents(keep.bytes(), id.best.format, options);
  if (!contents) return fail(std::string(format_name(id.best.format)) + ": " + contents.error());
  warnings.insert(warnings.end(), contents->warnings.begin(), contents->warnings.end());
  return contents;
}

Identities identities_of(const std::vector<std::string>& paths) {
  Identities ids;
  for (const std::string& p : paths) {
    FileIdentity id;
    if (p != "-" && file_identity(p, id)) ids.insert(id);
  }
  return ids;
}

// Threads for a batch: as asked, or one per core, but small batches get fewer: the work
// per small file is a few system calls, and creating files in one directory does not
// run in parallel (the threads only queue for the directory's lock).
unsigned threads_for(const CommonArgs& common, const std::vector<std::string>& paths) {
  if (common.jobs != 0) return common.jobs;
  constexpr std::uint64_t kBytesPerThread = std::uint64_t{8} << 20;
  std::uint64_t total = 0;
  for (const std::string& p : paths) {
    struct stat st {};
    if (p != "-" && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
  }
  return static_cast<unsigned>(std::clamp<std::uint64_t>(total / kBytesPerThread, 1, default_threads()));
}

// Opens a directory for writing new files in, creating it when missing.
int open_directory(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    error = std::strerror(errno);
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

// Warnings are failures under --strict.
void report_warnings(Outcome& o, const std::string& name, const std::vector<std::string>& warnings, bool strict) {
  for (const std::string& w : warnings) o.messages.push_back(name + ": warning: " + w);
  if (strict && !warnings.empty()) {
    o.messages.push_back(name + ": " + std::to_string(warnings.size()) + " warnings and --strict: failed");
    o.failed = true;
  }
}

std::optional<Format> target_format(const std::string& to, const std::string& output) {
  if (!to.empty()) {
    if (to == "hobeta" || to == "dir") return Format::hobeta;
    return format_from_name(to);
  }
  return format_from_name(extension_of(output));
}

}  // namespace

Result<InputFile, std::string> read_input(const std::string& path) { return InputFile::open(path); }

// ---- info ----

int run_info(const InfoArgs& args) {
  std::vector<json> docs(args.files.size());
  std::vector<Outcome> outcomes(args.files.size());
  Progress progress;
  int status = 0;
  run_in_order(
      args.files.size(), threads_for(args.common, args.files),
      [&](std::size_t i) {
        const std::string& path = args.files[i];
        auto bytes = read_input(path);
        docs[i] = bytes ? describe_file(path, bytes->bytes()) : describe_unreadable(path, bytes.error());
        Outcome& o = outcomes[i];
        if (!docs[i]["recognised"].get<bool>()) {
          o.failed = true;
          o.messages.push_back(path + ": " + (docs[i].contains("error") ? docs[i]["error"].get<std::string>()
                                                                       : "not recognised: " + docs[i]["why"].get<std::string>()));
        }
        if (!args.json) o.out = render_text(docs[i]);
      },
      [&](std::size_t i) {
        progress.clear();
        deliver(outcomes[i], status);
      },
      [&](std::size_t done, std::size_t total) { progress.update(done, total); });
  progress.clear();
  if (args.json) {
    json doc;
    doc["zxferry"] = ZXFERRY_VERSION;
    doc["files"] = json::array();
    for (json& d : docs) doc["files"].push_back(std::move(d));
    print(doc.dump(2) + "\n");
  }
  return finish(status);
}

// ---- convert ----

namespace {

bool is_picture_format_name(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "scr" || lower == "png" || lower == "bmp" || lower == "gif";
}

// A picture of a kind the picture side reads, or a screen file of its own.
bool is_picture_bytes(ByteSpan bytes, const std::string& path) {
  if (bytes.empty()) return false;
  Identification id = identify(bytes, base_name(path));
  // A kind the picture side reads that recognition does not name (TIFF, WebP).
  if (!id.recognised) return cli::is_picture_input(bytes);
  switch (id.best.format) {
    case Format::scr: case Format::tmx: case Format::bmp: case Format::pcx:
    case Format::png: case Format::jpeg: case Format::gif: return true;
    default: return false;
  }
}

// The extension of a picture run's output of each kind.
std::string picture_extension(const std::string& format) { return format == "hobeta" ? "$C" : format; }

int run_picture_convert_all(const ConvertArgs& args, std::string format) {
  if (format.empty()) format = args.to == "dir" ? "hobeta" : args.to;
  if (!args.tape_option.empty()) {
    diagnose("convert", args.tape_option + " is for tapes and disks; this run converts pictures or screens");
    return 2;
  }
  if (!format.empty() && !(is_picture_format_name(format) || format == "hobeta" || format == "tap")) {
    diagnose(format, "pictures and screens are written as scr, hobeta, tap, png, bmp or gif");
    return 2;
  }
  if (!args.output.empty() && args.inputs.size() > 1) {
    diagnose(args.output, "one picture per output: give --to FORMAT (and -d DIR) for several inputs");
    return 2;
  }
  if (!args.pictures.preview.empty() && args.inputs.size() > 1) {
    diagnose(args.pictures.preview, "--preview goes with one input");
    return 2;
  }
  const std::string prefix = args.directory.empty() ? "" : args.directory + "/";
  if (!args.directory.empty() && !is_directory(args.directory)) {
    diagnose(args.directory, "is not a directory");
    return 1;
  }
  std::vector<std::string> errors(args.inputs.size());
  std::vector<int> statuses(args.inputs.size(), 0);
  std::set<std::string> claimed;
  std::vector<std::string> outputs(args.inputs.size());
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    const std::string& input = args.inputs[i];
    if (!args.output.empty()) {
      outputs[i] = args.output;
      continue;
    }
    outputs[i] = prefix + (input == "-" ? std::string("stdin") : stem_of(input)) + "." + picture_extension(format);
    // Two inputs of one stem would write one output: the second is refused.
    if (!claimed.insert(outputs[i]).second) {
      errors[i] = "zxferry: " + input + ": " + outputs[i] + " is the output of an earlier input too; not written\n";
      statuses[i] = 1;
      outputs[i].clear();
    }
  }
  Progress progress;
  int status = 0;
  run_in_order(
      args.inputs.size(), threads_for(args.common, args.inputs),
      [&](std::size_t i) {
        if (outputs[i].empty()) return;
        cli::PictureSettings settings = args.pictures;
        settings.input = args.inputs[i];
        settings.output = outputs[i];
        settings.format = screens::screen_output_names().find(format);
        settings.force = args.common.force;
        std::ostringstream err;
        statuses[i] = cli::run_picture_convert(settings, err);
        errors[i] = err.str();
      },
      [&](std::size_t i) {
        progress.clear();
        std::fwrite(errors[i].data(), 1, errors[i].size(), stderr);
        status = std::max(status, statuses[i]);
      },
      [&](std::size_t done, std::size_t total) { progress.update(done, total); });
  progress.clear();
  return finish(status);
}

bool is_picture_file(const std::string& path) {
  auto bytes = read_input(path);
  return bytes && is_picture_bytes(bytes->bytes(), path);
}

}  // namespace

bool is_picture_run(const ConvertArgs& args) {
  if (!args.to.empty()) {
    if (is_picture_format_name(args.to)) return true;
  } else if (is_picture_format_name(extension_of(args.output))) {
    return true;
  }
  // One input into an output that no tape or disk form names (game.$C): a picture or a
  // screen file makes it a picture run. Into a tape (-o x.tap, or a batch with --to tap or
  // hobeta) a picture is found when it is read with the tapes, so no input is read twice.
  if (args.output.empty() || args.inputs.size() != 1 || args.inputs[0] == "-") return false;
  auto target = target_format(args.to, args.output);
  return (!target || !can_write(*target)) && is_picture_file(args.inputs[0]);
}

int run_convert(const ConvertArgs& args) {
  if (is_picture_run(args)) return run_picture_convert_all(args, "");
  auto target = target_format(args.to, args.output);
  if (target && can_write(*target) && *target != Format::tap && *target != Format::hobeta &&
      !args.picture_option.empty()) {
    // No picture goes to such a target, so the option would be dropped unseen.
    diagnose("convert", args.picture_option + " is for pictures and screens; this run converts tapes and disks");
    return 2;
  }
  if (!target || !can_write(*target)) {
    diagnose(args.output.empty() ? args.to : args.output,
             "cannot tell or cannot write the target format (give --to tap, tzx, trd, scl, fdi or hobeta)");
    return 2;
  }
  const Identities sources = identities_of(args.inputs);
  OutputOptions out_options{args.common.force, &sources};
  int status = 0;

  // Hobeta files go into a directory: -o names it, or -d, or the current one.
  auto write_hobeta_dir = [&](Outcome& o, const trdos::Disk& disk, const std::string& dir,
                              std::vector<std::string>& warnings) {
    auto files = hobeta_files(disk, warnings);
    std::string error;
    int fd = open_directory(dir, error);
    if (fd < 0) {
      o.messages.push_back(dir + ": " + error);
      o.failed = true;
      return;
    }
    for (const NamedFile& f : files) {
      auto written = write_new_file_in(fd, f.name, f.bytes);
      if (!written) {
        o.messages.push_back(dir + "/" + f.name + ": " + written.error());
        o.failed = true;
      } else if (*written != f.name) {
        warnings.push_back(f.name + " was taken: written as " + *written);
      }
    }
    ::close(fd);
  };

  if (!args.output.empty()) {
    // Every input into one output, in order.
    Outcome o;
    std::vector<std::string> warnings;
    std::vector<InputFile> keep(args.inputs.size());
    std::vector<Contents> all;
    for (std::size_t i = 0; i < args.inputs.size(); ++i) {
      std::vector<std::string> w;
      auto c = open_source(args.inputs[i], args.options, w, keep[i]);
      if (!c && args.inputs.size() == 1 && (*target == Format::tap || *target == Format::hobeta) &&
          is_picture_bytes(keep[i].bytes(), args.inputs[i])) {
        // One picture or screen file into a tape or a Hobeta file: its screen.
        keep.clear();
        return run_picture_convert_all(args, *target == Format::tap ? "tap" : "hobeta");
      }
      for (const std::string& s : w) o.messages.push_back(args.inputs[i] + ": warning: " + s);
      if (args.common.strict && !w.empty()) o.failed = true;
      if (!c) {
        o.messages.push_back(args.inputs[i] + ": " + c.error());
        o.failed = true;
        continue;
      }
      all.push_back(std::move(*c));
    }
    if (o.failed) {
      o.messages.push_back(args.output + ": not written");
      deliver(o, status);
      return finish(status);
    }
    Contents merged;
    if (all.size() == 1) {
      merged = std::move(all.front());
    } else if (is_tape(*target)) {
      merged.is_tape = true;
      for (Contents& c : all) {
        auto blocks = tape_of(c, args.options, warnings);
        merged.tape.blocks.insert(merged.tape.blocks.end(), blocks.begin(), blocks.end());
        if (c.storage) merged.storage = c.storage;  // kept alive below through all
      }
    } else {
      merged.is_tape = false;
      merged.disk = trdos::new_disk(args.options.disk_type);
      for (Contents& c : all) {
        trdos::Disk d = disk_of(c, warnings);
        for (trdos::DiskFile& f : d.files) {
          auto added = trdos::add_file(merged.disk, f);
          if (!added) warnings.push_back(trdos::shown_name(f) + ": " + added.error().detail + "; left out");
        }
      }
    }
    if (*target == Format::hobeta) {
      write_hobeta_dir(o, disk_of(merged, warnings), args.output, warnings);
    } else {
      auto bytes = write_target(merged, *target, args.options, warnings);
      if (!bytes) {
        o.messages.push_back(args.output + ": " + bytes.error());
        o.failed = true;
      } else if (!(args.common.strict && !warnings.empty())) {
        auto written = write_output(args.output, bytes->pieces, out_options);
        if (!written) {
          o.messages.push_back(args.output + ": " + written.error());
          o.failed = true;
        }
      }
    }
    report_warnings(o, args.output, warnings, args.common.strict);
    deliver(o, status);
    return finish(status);
  }

  // One output per input, in the target directory.
  const std::string dir = args.directory.empty() ? "." : args.directory;
  const std::string prefix = args.directory.empty() ? "" : args.directory + "/";
  if (*target != Format::hobeta && !is_directory(dir)) {
    diagnose(dir, "is not a directory");
    return 1;
  }
  std::vector<Outcome> outcomes(args.inputs.size());
  std::mutex name_mutex;
  std::set<std::string> claimed;
  Progress progress;
  run_in_order(
      args.inputs.size(), threads_for(args.common, args.inputs),
      [&](std::size_t i) {
        Outcome& o = outcomes[i];
        const std::string& input = args.inputs[i];
        std::vector<std::string> warnings;
        InputFile keep;
        auto contents = open_source(input, args.options, warnings, keep);
        if (!contents && (*target == Format::tap || *target == Format::hobeta) &&
            is_picture_bytes(keep.bytes(), input)) {
          // A picture or a screen file among tapes and disks: its screen as a tape or a
          // Hobeta file. Known only once the file is read, so no input is read twice.
          std::string name = prefix + stem_of(input) + "." + (*target == Format::tap ? "tap" : "$C");
          {
            std::lock_guard<std::mutex> lock(name_mutex);
            if (!claimed.insert(name).second) {
              o.messages.push_back(input + ": " + name + " is the output of an earlier input too; not written");
              o.failed = true;
              return;
            }
          }
          cli::PictureSettings settings = args.pictures;
          settings.input = input;
          settings.output = name;
          settings.format = *target == Format::tap ? screens::ScreenOutput::tap : screens::ScreenOutput::hobeta;
          settings.force = args.common.force;
          std::ostringstream err;
          if (cli::run_picture_convert(settings, err) != 0) o.failed = true;
          std::istringstream lines(err.str());
          for (std::string line; std::getline(lines, line);)
            o.messages.push_back(line.starts_with("zxferry: ") ? line.substr(9) : line);
          return;
        }
        if (!contents) {
          o.messages.push_back(input + ": " + contents.error());
          o.failed = true;
          return;
        }
        if (*target == Format::hobeta) {
          write_hobeta_dir(o, disk_of(*contents, warnings), dir, warnings);
          report_warnings(o, input, warnings, args.common.strict);
          return;
        }
        std::string name = prefix + (input == "-" ? std::string("stdin") : stem_of(input)) + "." +
                           format_extension(*target);
        {
          // Two inputs of one stem would write one output: the second is refused.
          std::lock_guard<std::mutex> lock(name_mutex);
          if (!claimed.insert(name).second) {
            o.messages.push_back(input + ": " + name + " is the output of an earlier input too; not written");
            o.failed = true;
            return;
          }
        }
        auto bytes = write_target(*contents, *target, args.options, warnings);
        if (!bytes) {
          o.messages.push_back(input + ": " + bytes.error());
          o.failed = true;
          return;
        }
        report_warnings(o, input, warnings, args.common.strict);
        if (o.failed) return;
        auto written = write_output(name, bytes->pieces, out_options);
        if (!written) {
          o.messages.push_back(name + ": " + written.error());
          o.failed = true;
        }
      },
      [&](std::size_t i) {
        progress.clear();
        deliver(outcomes[i], status);
      },
      [&](std::size_t done, std::size_t total) { progress.update(done, total); });
  progress.clear();
  return finish(status);
}

// ---- extract ----

int run_extract(const ExtractArgs& args) {
  Outcome o;
  int status = 0;
  std::vector<std::string> warnings;
  InputFile keep;
  auto contents = open_source(args.container, args.options, warnings, keep);
  if (!contents) {
    diagnose(args.container, contents.error());
    return finish(1);
  }
  trdos::Disk disk = disk_of(*contents, warnings);
  // Select by name (as TR-DOS pads and cuts it); every name must match something.
  std::vector<bool> chosen(disk.files.size(), args.names.empty());
  for (const std::string& name : args.names) {
    auto found = trdos::find_files(disk, name);
    if (found.empty()) {
      o.messages.push_back(args.container + ": " + name + ": no such file");
      o.failed = true;
    }
    for (std::size_t i : found) chosen[i] = true;
  }
  trdos::Disk selected = disk;
  selected.files.clear();
  for (std::size_t i = 0; i < disk.files.size(); ++i)
    if (chosen[i] && !disk.files[i].deleted) selected.files.push_back(disk.files[i]);

  std::string error;
  int fd = open_directory(args.directory, error);
  if (fd < 0) {
    diagnose(args.directory, error);
    return finish(1);
  }
  std::vector<NamedFile> files;
  if (args.as == "hobeta") {
    files = hobeta_files(selected, warnings);
  } else {
    for (const trdos::DiskFile& f : selected.files) {
      NamedFile nf;
      std::string base = safe_name(ByteSpan(f.name));
      if (args.as == "raw") {
        nf.name = base + "." + std::string(1, f.type >= 0x21 && f.type < 0x7F && f.type != '/' && f.type != '\\'
                                                  ? static_cast<char>(f.type)
                                                  : '_');
        nf.bytes = trdos::data_bytes(f);
      } else {
        trdos::Warnings w;
        nf.name = base + ".tap";
        nf.bytes = trdos::tap_from_file(f, trdos::ExtractOptions{}, w);
        warnings.insert(warnings.end(), w.begin(), w.end());
      }
      files.push_back(std::move(nf));
    }
  }
  for (const NamedFile& f : files) {
    auto written = write_new_file_in(fd, f.name, f.bytes);
    if (!written) {
      o.messages.push_back(args.directory + "/" + f.name + ": " + written.error());
      o.failed = true;
      continue;
    }
    o.out += args.directory + "/" + *written + "\n";
  }
  ::close(fd);
  report_warnings(o, args.container, warnings, args.common.strict);
  deliver(o, status);
  return finish(status);
}

// ---- add and remove ----

namespace {

// Reads the container to edit (or makes a new one), as a disk or a tape.
Result<Contents, std::string> open_container(const std::string& path, bool create, const ConvertOptions& options,
                                             Format& format, InputFile& keep, std::vector<std::string>& warnings) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (create) {
    auto f = format_from_name(extension_of(path));
    if (!f || !(is_disk(*f) || is_tape(*f)))
      return fail(std::string("give the new container a .trd, .scl, .fdi, .tap or .tzx name"));
    format = *f;
    Contents c;
    c.format = format;
    c.is_tape = is_tape(format);
    c.disk = trdos::new_disk(options.disk_type);
    if (exists && !S_ISREG(st.st_mode)) return fail(std::string("exists and is not a regular file"));
    return c;
  }
  if (!exists) return fail(std::string("does not exist (give --new to create it)"));
  auto c = open_source(path, options, warnings, keep);
  if (!c) return c;
  format = c->format;
  if (!(is_disk(format) || is_tape(format))) return fail(std::string("files can be added to TRD, SCL, FDI and TAP only"));
  return c;
}

}  // namespace

int run_add(const AddArgs& args) {
  Outcome o;
  int status = 0;
  std::vector<std::string> warnings;
  InputFile keep;
  Format format = Format::trd;
  auto container = open_container(args.container, args.create, args.options, format, keep, warnings);
  if (!container) {
    diagnose(args.container, container.error());
    return finish(1);
  }
  std::vector<InputFile> inputs(args.files.size());
  std::vector<trdos::DiskFile> files;
  std::vector<tape::TapeBlock> blocks = container->is_tape ? container->tape.blocks : std::vector<tape::TapeBlock>{};
  std::vector<std::shared_ptr<ByteVector>> storage;
  for (std::size_t i = 0; i < args.files.size(); ++i) {
    const std::string& path = args.files[i];
    auto bytes = read_input(path);
    if (!bytes) {
      o.messages.push_back(path + ": " + bytes.error());
      o.failed = true;
      continue;
    }
    inputs[i] = std::move(*bytes);
    const ByteSpan input = inputs[i].bytes();
    Identification id = identify(input, path);
    bool raw = !args.name.empty() || args.start.has_value();
    if (raw) {
      if (args.name.empty() || !args.start) {
        o.messages.push_back(path + ": a raw file needs both --name and --start");
        o.failed = true;
        continue;
      }
      if (input.size() > trdos::kMaxFileLength) {
        o.messages.push_back(path + ": longer than a TR-DOS file holds");
        o.failed = true;
        continue;
      }
      files.push_back(trdos::make_code_file(args.name, static_cast<std::uint16_t>(*args.start), input));
      if (args.name.size() > trdos::kNameSize)
        warnings.push_back(args.name + ": the name is cut to " + std::to_string(trdos::kNameSize) + " characters");
      continue;
    }
    if (!id.recognised || !(id.best.format == Format::hobeta || is_tape(id.best.format))) {
      o.messages.push_back(path + ": neither a Hobeta file nor a tape (give --name and --start for a raw file)");
      o.failed = true;
      continue;
    }
    std::vector<std::string> w;
    auto c = read_contents(input, id.best.format, args.options);
    if (!c) {
      o.messages.push_back(path + ": " + c.error());
      o.failed = true;
      continue;
    }
    for (const std::string& s : c->warnings) warnings.push_back(path + ": " + s);
    if (container->is_tape) {
      auto more = tape_of(*c, args.options, warnings);
      if (c->storage) storage.push_back(c->storage);
      blocks.insert(blocks.end(), more.begin(), more.end());
    } else {
      trdos::Disk d = disk_of(*c, warnings);
      files.insert(files.end(), d.files.begin(), d.files.end());
    }
  }
  if (o.failed) {
    o.messages.push_back(args.container + ": not changed");
    deliver(o, status);
    return finish(status);
  }
  ByteVector result;
  if (container->is_tape) {
    for (const trdos::DiskFile& f : files) {
      trdos::Warnings w;
      storage.push_back(std::make_shared<ByteVector>(trdos::tap_from_file(f, trdos::ExtractOptions{}, w)));
      warnings.insert(warnings.end(), w.begin(), w.end());
      auto read = tape::read_tap_blocks(*storage.back());
      if (read) blocks.insert(blocks.end(), read->blocks.begin(), read->blocks.end());
    }
    container->tape.blocks = blocks;
  } else {
    for (trdos::DiskFile& f : files) {
      if (!trdos::find_files(container->disk, std::string(f.name.begin(), f.name.end())).empty())
        warnings.push_back(trdos::shown_name(f) + ": a file of this name is on the disk already");
      auto added = trdos::add_file(container->disk, f);
      if (!added) {
        o.messages.push_back(args.container + ": " + trdos::shown_name(f) + ": " + added.error().detail);
        o.failed = true;
      }
    }
  }
  if (!o.failed) {
    auto bytes = write_target(*container, format, args.options, warnings);
    if (!bytes) {
      o.messages.push_back(args.container + ": " + bytes.error());
      o.failed = true;
    } else {
      report_warnings(o, args.container, warnings, args.common.strict);
      if (!o.failed) {
        // Editing the container in place is this command's job; a new one is not
        // written over an existing file without --force.
        OutputOptions options{!args.create || args.common.force, nullptr};
        auto written = write_output(args.container, bytes->pieces, options);
        if (!written) {
          o.messages.push_back(args.container + ": " + written.error());
          o.failed = true;
        }
      }
      warnings.clear();
    }
  }
  if (o.failed) o.messages.push_back(args.container + ": not changed");
  else report_warnings(o, args.container, warnings, false);
  deliver(o, status);
  return finish(status);
}

int run_remove(const RemoveArgs& args) {
  Outcome o;
  int status = 0;
  std::vector<std::string> warnings;
  InputFile keep;
  Format format = Format::trd;
  ConvertOptions options;
  auto container = open_container(args.container, false, options, format, keep, warnings);
  if (!container) {
    diagnose(args.container, container.error());
    return finish(1);
  }
  if (container->is_tape) {
    diagnose(args.container, "files are removed from TRD, SCL and FDI images");
    return finish(1);
  }
  for (const std::string& name : args.names) {
    auto found = trdos::find_files(container->disk, name);
    if (found.empty()) {
      o.messages.push_back(args.container + ": " + name + ": no such file");
      o.failed = true;
    }
    for (std::size_t i : found) trdos::remove_file(container->disk, i);
  }
  if (!o.failed) {
    if (args.compact) trdos::compact(container->disk);
    auto bytes = write_target(*container, format, options, warnings);
    if (!bytes) {
      o.messages.push_back(args.container + ": " + bytes.error());
      o.failed = true;
    } else if (auto written = write_output(args.container, bytes->pieces, OutputOptions{true, nullptr}); !written) {
      o.messages.push_back(args.container + ": " + written.error());
      o.failed = true;
    }
  }
  if (o.failed) o.messages.push_back(args.container + ": not changed");
  report_warnings(o, args.container, warnings, false);
  deliver(o, status);
  return finish(status);
}

}  // namespace zx::ferry
