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

bool ConsoleReport::bar_due(bool last) {
  if (!terminal_) return false;
  long long now = now_ms();
  if (now - start_ms_ < delay_ms_) return false;
  if (shown_ && now - last_ms_ < 100 && !last) return false;
  last_ms_ = now;
  shown_ = true;
  return true;
}

void ConsoleReport::draw_bar(double fraction, const std::string& tail) {
  constexpr std::size_t kWidth = 40;
  fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  std::string bar(static_cast<std::size_t>(fraction * kWidth), '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r[%s] %s", bar.c_str(), tail.c_str());
  std::fflush(stderr);
}

void ConsoleReport::progress(std::size_t done, std::size_t total) {
  if (total < 2 || !bar_due(done == total)) return;
  draw_bar(static_cast<double>(done) / static_cast<double>(total), std::to_string(done) + "/" + std::to_string(total));
}

namespace {

// Whole seconds as m:ss.
std::string minutes(double seconds) {
  const auto whole = static_cast<long long>(seconds < 0 ? 0 : seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

void ConsoleReport::progress_of(const std::string& name, double done, double total) {
  if (!(total > 0) || !bar_due(done >= total)) return;
  // The line is cleared to its end first: a shorter line leaves nothing of a longer one.
  std::fputs("\r\033[K", stderr);
  draw_bar(done / total, shown_text(name) + " " + minutes(done) + "/" + minutes(total));
}

void ConsoleReport::clear_progress() {
  if (shown_) std::fputs("\r\033[K", stderr);
  shown_ = false;
}

}  // namespace zx::ferry
