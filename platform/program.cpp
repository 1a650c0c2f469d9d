#include "platform/program.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/console.h"

namespace zx::platform {

namespace {

// The stand-in for a closed standard stream: /dev/null opened for reading only, so that
// reading gives the end of input and writing fails (EBADF).
void hold_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int stand_in = ::open("/dev/null", O_RDONLY);
    if (stand_in >= 0 && stand_in != fd) {
      ::dup2(stand_in, fd);
      ::close(stand_in);
    }
  }
}

void write_to_fd(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t put = ::write(fd, text, left);
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      return;
    }
    text += put;
    left -= static_cast<std::size_t>(put);
  }
}

bool console_reported = false;
int failed_status = kFailedConsoleStatus;
std::atomic<int> noted_output_error{0};

extern "C" void check_console_at_exit(int status, void*) {
  int checked = console_checked_status(status);
  // Nothing may run after a changed status is decided: the remaining exit work of the C
  // library (flushing streams already flushed) is not needed, and exit may not be called
  // again from here.
  if (checked != status) ::_exit(checked);
}

// Temporary files to remove when a signal ends the program. Fixed slots, so that the
// handler needs neither allocation nor locks; a slot is claimed by a compare-and-swap, so
// that threads writing outputs at once each get their own. A slot's state is 0 free, 1
// being filled, 2 in use, 3 in use and being compared by forget_on_signal: the handler
// only reads slots in use, and a slot is compared only while it is held in state 3, so
// that no thread frees or refills it under the comparison.
constexpr std::size_t kSlots = 128;
constexpr std::size_t kPathLength = 4096;
std::array<std::array<char, kPathLength>, kSlots> temp_paths{};
std::array<std::atomic<int>, kSlots> temp_state{};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");
std::once_flag handlers_installed;

// Threads between creating a temporary file and registering it, and whether a signal
// has come: the handler sets stopping, then waits for creating to reach 0, so that every
// file created is registered before the slots are read, and no file comes after.
std::atomic<int> creating{0};
std::atomic<int> stopping{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads them");

extern "C" void remove_temporaries_and_end(int signal_number) {
  stopping.store(1);
  // The creating threads hold these signals blocked, so none of them is this thread.
  while (creating.load() != 0) {
  }
  for (std::size_t i = 0; i < kSlots; ++i)
    if (temp_state[i].load() >= 2) ::unlink(temp_paths[i].data());
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_removal_handlers() {
  std::call_once(handlers_installed, [] {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
      struct sigaction current {};
      sigaction(signal_number, nullptr, &current);
      // An ignored signal stays ignored (nohup); a handler of the program's own (Ctrl-Break
      // as a flag) stays: the program then removes the file on its own way out.
      if (current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = remove_temporaries_and_end;
      sigemptyset(&action.sa_mask);
      sigaction(signal_number, &action, nullptr);
    }
  });
}

}  // namespace

void start_program() { start_program(kFailedConsoleStatus); }

void start_program(int failed_console_status) {
  static bool started = false;
  if (started) return;
  started = true;
  failed_status = failed_console_status;
  std::signal(SIGXFSZ, SIG_IGN);
  hold_closed_standard_streams();
  ::on_exit(check_console_at_exit, nullptr);
}

int console_checked_status(int status) {
  if (console_reported) return status;
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int flush_errno = errno;
  int noted = noted_output_error.load();
  if (flushed && std::ferror(stdout) == 0 && noted == 0) return status;
  console_reported = true;
  int error = console::first_write_error();
  if (error == 0) error = noted;
  if (error == 0) error = flush_errno != 0 ? flush_errno : EIO;
  std::string line = std::string(program_invocation_short_name) + ": write error on standard output: " +
                     std::strerror(error) + "\n";
  write_to_fd(STDERR_FILENO, line.c_str());
  return status != 0 ? status : failed_status;
}

void note_standard_output_error(int error) {
  int expected = 0;
  noted_output_error.compare_exchange_strong(expected, error != 0 ? error : EIO);
}

void prepare_removal_on_signal() { install_removal_handlers(); }

namespace {

// Claims a free slot for the path; false when every slot is taken.
bool claim_slot(const std::string& path) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!temp_state[i].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(temp_paths[i].data(), path.c_str(), path.size() + 1);
    temp_state[i].store(2);
    return true;
  }
  return false;
}

}  // namespace

void remove_on_signal(const std::string& path) {
  if (path.size() >= kPathLength) return;
  install_removal_handlers();
  (void)claim_slot(path);
}

int create_removed_on_signal(const std::string& path, const std::function<int()>& create) {
  if (path.size() >= kPathLength) return create();  // no such name can be created anyway
  install_removal_handlers();
  sigset_t removal_signals;
  sigemptyset(&removal_signals);
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&removal_signals, signal_number);
  for (;;) {
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &removal_signals, &old_mask);
    creating.fetch_add(1);
    int fd = -1;
    int error = EINTR;
    bool claimed = false;
    if (stopping.load() == 0 && (claimed = claim_slot(path))) {
      fd = create();
      error = errno;
      if (fd < 0) forget_on_signal(path);
    }
    const bool stopped = stopping.load() != 0;
    creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (claimed || stopped) {
      errno = error;
      return fd;
    }
    // Every slot holds another thread's file: one is freed when that file is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace {

// Holds a slot in use for a comparison (state 3); false when it is free or being filled.
bool hold_slot_in_use(std::size_t i) {
  for (;;) {
    int expected = 2;
    if (temp_state[i].compare_exchange_weak(expected, 3)) return true;
    if (expected != 2 && expected != 3) return false;
    // Another thread is comparing it: a moment, then again.
  }
}

}  // namespace

void forget_on_signal(const std::string& path) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!hold_slot_in_use(i)) continue;
    const bool ours = path == temp_paths[i].data();
    temp_state[i].store(ours ? 0 : 2);
    if (ours) return;
  }
}

}  // namespace zx::platform
