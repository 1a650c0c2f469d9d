#pragma once
// A subcommand run through the library, with its status and everything it said kept for
// the test to look at.
#include <string>

#include "zxferry/commands.h"
#include "zxferry/file_system.h"
#include "zxferry/report.h"

namespace zx::ferry {

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

template <typename Args>
CommandRun run_recorded(int (*run)(const Args&, FileSystem&, Report&), const Args& args,
                        FileSystem& files = system_files()) {
  RecordingReport report;
  CommandRun result;
  result.status = run(args, files, report);
  result.out = std::move(report.out);
  result.err = std::move(report.err);
  return result;
}

inline CommandRun convert_recorded(const ConvertArgs& args, FileSystem& files = system_files()) {
  return run_recorded(run_convert, args, files);
}

inline CommandRun info_recorded(const InfoArgs& args, FileSystem& files = system_files()) {
  return run_recorded(run_info, args, files);
}

}  // namespace zx::ferry
