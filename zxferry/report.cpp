#include "zxferry/report.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/program.h"
#include "zxferry/names.h"

namespace zx::ferry {

namespace {

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A second, or the milliseconds in ZXFERRY_PROGRESS_AFTER_MS; a value that is not a
// plain number is ignored.
long long progress_delay_ms() {
  constexpr long long kDefault = 1000;
  const char* text = std::getenv("ZXFERRY_PROGRESS_AFTER_MS");
  if (text == nullptr || *text < '0' || *text > '9') return kDefault;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 86'400'000ULL) return kDefault;
  return static_cast<long long>(value);
}

}  // namespace

void Outcome::say(const std::string& name, const std::string& message) {
  messages_.push_back(shown_text(name) + ": " + shown_text(message));
}

void Outcome::finish_warnings(const std::string& name, const std::vector<std::string>& warnings, bool strict) {
  for (const std::string& w : warnings) warn(name, w);
  if (strict && !warnings.empty()) fail(name, std::to_string(warnings.size()) + " warnings and --strict: failed");
}

void Report::deliver(const Outcome& outcome, int& status) {
  if (!outcome.out().empty()) data(outcome.out());
  for (const std::string& m : outcome.messages()) message(m);
  if (outcome.failed()) status = 1;
}

int Report::usage(const std::string& name, const std::string& message_text) {
  message(shown_text(name) + ": " + shown_text(message_text));
  return 2;
}

ConsoleReport::ConsoleReport()
    : start_ms_(now_ms()), delay_ms_(progress_delay_ms()), terminal_(::isatty(STDERR_FILENO) == 1) {}

ConsoleReport::~ConsoleReport() { clear_progress(); }

void ConsoleReport::data(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) platform::note_standard_output_error(errno);
}

void ConsoleReport::message(std::string_view line) {
  std::string text = "zxferry: ";
  text.append(line).append("\n");
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void ConsoleReport::progress(std::size_t done, std::size_t total) {
  if (!terminal_ || total < 2) return;
  long long now = now_ms();
  if (now - start_ms_ < delay_ms_) return;
  if (shown_ && now - last_ms_ < 100 && done != total) return;
  last_ms_ = now;
  shown_ = true;
  constexpr std::size_t kWidth = 40;
  std::string bar(done * kWidth / total, '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), done, total);
  std::fflush(stderr);
}

void ConsoleReport::clear_progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
  shown_ = false;
}

}  // namespace zx::ferry
