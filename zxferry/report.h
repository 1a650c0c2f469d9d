// What a run says, and where it goes. Each input (or the one container of a run) has an
// Outcome: its data for standard output, its messages and whether it failed. Messages
// follow one convention: "NAME: message", NAME being the file the message is about; the
// report puts the program's "zxferry: " before each on standard error. Control bytes in
// the name or the message are escaped, so that no message moves the terminal's cursor. The outcomes are
// delivered to a Report in input order, so a run's output reads the same whatever the
// order in which its inputs finished.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zx::ferry {

class Outcome {
 public:
  // Data for standard output.
  void print(std::string_view text) { out_.append(text); }
  // A message about the file name.
  // The one place messages are formed: the name and the message are shown with their
  // control bytes escaped (shown_text), as a path or a name read from a file may hold any.
  void say(const std::string& name, const std::string& message);
  // A failure of the file name: said, and the run ends with status 1.
  void fail(const std::string& name, const std::string& message) {
    say(name, message);
    failed_ = true;
  }
  // Something the target cannot hold, or a change the user should know of; under
  // --strict the warnings fail their file (see finish_warnings).
  void warn(const std::string& name, const std::string& message) { say(name, "warning: " + message); }
  // Says every warning of name; with strict, a non-empty list fails the file.
  void finish_warnings(const std::string& name, const std::vector<std::string>& warnings, bool strict);
  // A message about the command line itself rather than a file (a usage error).
  void say_line(const std::string& line) { messages_.push_back(line); }
  void mark_failed() { failed_ = true; }

  bool failed() const { return failed_; }
  const std::string& out() const { return out_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::string out_;
  std::vector<std::string> messages_;
  bool failed_ = false;
};

// Where outcomes go: the console for the program, a recorder for tests.
class Report {
 public:
  virtual ~Report() = default;
  // Data on standard output.
  virtual void data(std::string_view text) = 0;
  // One message ("NAME: message") on standard error.
  virtual void message(std::string_view line) = 0;
  // How far a run of many files has come; the console shows a bar on a terminal.
  virtual void progress(std::size_t /*done*/, std::size_t /*total*/) {}
  // How far the one long piece of work of a run has come (a recording being decoded),
  // in seconds of its sound; the console shows a bar with the name on a terminal.
  virtual void progress_of(const std::string& /*name*/, double /*done*/, double /*total*/) {}
  // Takes the bar away before other text is written.
  virtual void clear_progress() {}

  // The outcome's data and messages; a failed outcome makes status 1.
  void deliver(const Outcome& outcome, int& status);
  // A usage error: said, and the status 2 of a command line that cannot be run.
  int usage(const std::string& name, const std::string& message);
};

// The program's report: data on standard output (a failed write is noted for the end of
// the run), messages on standard error, and a progress bar on a terminal once a run has
// taken longer than about a second (or the milliseconds in ZXFERRY_PROGRESS_AFTER_MS,
// for tests that cannot wait).
class ConsoleReport final : public Report {
 public:
  ConsoleReport();
  ~ConsoleReport() override;
  void data(std::string_view text) override;
  void message(std::string_view line) override;
  void progress(std::size_t done, std::size_t total) override;
  void progress_of(const std::string& name, double done, double total) override;
  void clear_progress() override;

 private:
  // Whether a bar may be drawn now: on a terminal, after the delay, at most every 100 ms
  // (and always for the last step).
  bool bar_due(bool last);
  void draw_bar(double fraction, const std::string& tail);
  long long start_ms_;
  long long last_ms_ = 0;
  long long delay_ms_;
  bool terminal_;
  bool shown_ = false;
};

// A report that keeps what it is given, for tests.
class RecordingReport final : public Report {
 public:
  void data(std::string_view text) override { out.append(text); }
  void message(std::string_view line) override { err.append(line).append("\n"); }
  std::string out;
  std::string err;  // each message on a line, without the program's prefix
};

}  // namespace zx::ferry
