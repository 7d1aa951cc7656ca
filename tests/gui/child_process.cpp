/*
 * Starts a program with posix_spawnp, its input empty and its output going to two files, and
 * follows it until it ends. The constructor records a pid only when the spawn succeeds. Waiting
 * polls for the exit and keeps the status, which stopping consults so that a program already
 * reaped is not signalled again. The output can be read from the files at any time, even while the
 * program runs.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vantorel::gui_testing {

namespace {

// Leaves out each inherited variable named in the changes, then appends those with a value, so a
// changed name does not appear twice.
std::vector<std::string> environmentWith(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!changes.contains(name)) {
      result.emplace_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      result.push_back(name + "=" + *value);
    }
  }
  return result;
}

// The pointers borrow the strings' buffers, so `texts` must stay alive and unchanged while they
// are used. The closing null marks the end for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvironmentChanges& changes,
                           const std::filesystem::path& logPrefix, int extraFd)
    : stdoutPath_(logPrefix.string() + ".stdout"), stderrPath_(logPrefix.string() + ".stderr") {
  std::filesystem::create_directories(logPrefix.parent_path());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (extraFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  }
  auto arguments = argv;
  auto environment = environmentWith(changes);
  auto argumentPointers = pointers(arguments);
  auto environmentPointers = pointers(environment);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno.
  const int error = posix_spawnp(&pid, argumentPointers[0], &actions, nullptr,
                                 argumentPointers.data(), environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error == 0) {
    pid_ = pid;
  } else {
    // Goes into the child's own error file, so standardError() also explains a failed start.
    std::ofstream(stderrPath_) << "cannot start " << argv[0] << ": " << std::strerror(error)
                               << '\n';
  }
}

ChildProcess::~ChildProcess() {
  stop();
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) {
    return status_;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Exit code 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (done < 0 && errno != EINTR) {
      return std::nullopt;
    }
    // Checked after the poll, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::stop() {
  if (pid_ <= 0 || status_) {
    return;
  }
  kill(pid_, SIGTERM);
  if (!waitForExit(std::chrono::seconds(1))) {
    kill(pid_, SIGKILL);
    // Waits again because a killed program stays a zombie until it is reaped.
    waitForExit(std::chrono::seconds(5));
  }
}

std::string ChildProcess::standardOutput() const {
  return readFile(stdoutPath_);
}

std::string ChildProcess::standardError() const {
  return readFile(stderrPath_);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vantorel::gui_testing
