#include "testing/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef ZX_BIN_DIR
#error "ZX_BIN_DIR must name the directory of the built programs"
#endif

namespace zx::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zxferry-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions that a test may have taken away, so removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, ByteSpan bytes) const {
  fs::path target = fs::path(path_) / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + relative);
}

void TempDir::write(const std::string& relative, std::string_view text) const { write(relative, as_bytes(text)); }

void TempDir::make_directory(const std::string& relative) const { fs::create_directories(fs::path(path_) / relative); }

ByteVector TempDir::read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ByteVector TempDir::read_outside(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(fs::path(path_) / relative, ignored));
}

Files TempDir::files() const {
  Files found;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_regular_file(ignored)) {
      std::string relative = fs::relative(it->path(), path_).string();
      found[relative] = read(relative);
    }
  }
  return found;
}

std::string program_path(const std::string& program) { return std::string(ZX_BIN_DIR) + "/" + program; }

namespace {

void drain(int fd, std::string& into, bool& open) {
  char buffer[65536];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  else if (got == 0 || (errno != EINTR && errno != EAGAIN)) open = false;
}

}  // namespace

ProgramRun run_command_in(const TempDir& dir, const std::vector<std::string>& command, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (options.stdout_kind == StandardOutput::file) {
      int out = ::open(options.stdout_file.c_str(), O_WRONLY);
      if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
      ::close(out);
    } else if (options.stdout_kind == StandardOutput::closed) {
      ::close(STDOUT_FILENO);
    }
    ::signal(SIGXFSZ, SIG_DFL);
    if (options.file_size_limit) {
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(*options.file_size_limit);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    for (const std::string& name : options.unset_environment) ::unsetenv(name.c_str());
    for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ProgramRun run;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (options.stdin_text.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (out_open || err_open) {
    pollfd fds[3];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out_pipe[0]) drain(out_pipe[0], run.out, out_open);
      else if (fds[i].fd == err_pipe[0]) drain(err_pipe[0], run.err, err_open);
      else if (fds[i].fd == in_fd) {
        ssize_t put = (fds[i].revents & POLLOUT)
                          ? ::write(in_fd, options.stdin_text.data() + written, options.stdin_text.size() - written)
                          : -1;
        if (put > 0) written += static_cast<std::size_t>(put);
        if (put < 0 || written == options.stdin_text.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
  run.files = dir.files();
  return run;
}

ProgramRun run_program_in(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
  std::vector<std::string> command{program_path(program)};
  command.insert(command.end(), args.begin(), args.end());
  return run_command_in(dir, command, options);
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const Files& inputs,
                       const RunOptions& options) {
  TempDir dir;
  for (const auto& [name, bytes] : inputs) dir.write(name, bytes);
  return run_program_in(dir, program, args, options);
}

FifoReader::FifoReader(const TempDir& dir, const std::string& relative) : path_(dir.file(relative)) {
  if (::mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  reader_ = std::thread([this] {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
    opened_ = true;
    if (fd < 0) return;
    char buffer[65536];
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes_.insert(bytes_.end(), buffer, buffer + got);
    }
    ::close(fd);
  });
}

FifoReader::~FifoReader() { (void)finish(); }

ByteVector FifoReader::finish() {
  if (reader_.joinable()) {
    // The program has ended; a reader still waiting for a writer gets one that writes
    // nothing and goes at once.
    while (!opened_) {
      int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader_.join();
  }
  return bytes_;
}

ByteVector bytes_of(std::string_view text) { return ByteVector(text.begin(), text.end()); }
std::string text_of(const ByteVector& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace zx::testing
