#include "report/linux/child_process.hpp"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "report/linux/descendant_reaper.hpp"

namespace vantorel::report::linux_backend {
namespace {

// execve's null-terminated pointer arrays over strings that outlive the call.
std::vector<char*> pointers(const std::vector<std::string>& texts, const std::string* first) {
  std::vector<char*> list;
  list.reserve(texts.size() + 2);
  if (first != nullptr) {
    list.push_back(const_cast<char*>(first->c_str()));
  }
  for (const std::string& text : texts) {
    list.push_back(const_cast<char*>(text.c_str()));
  }
  list.push_back(nullptr);
  return list;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::spawn(const std::string& path,
                                                const std::vector<std::string>& arguments,
                                                const std::vector<std::string>& environment,
                                                int standardOutput) {
  const std::vector<char*> argv = pointers(arguments, &path);
  const std::vector<char*> envp = pointers(environment, nullptr);
  std::array<int, 2> ends{-1, -1};
  // A socket rather than a pipe: a send to a reaper that has gone fails instead of
  // raising SIGPIPE here.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    return std::nullopt;
  }
  platform::UniqueFd ours(ends[0]);
  platform::UniqueFd theirs(ends[1]);
  const ReaperSetup setup{.path = path.c_str(),
                          .argv = argv.data(),
                          .envp = envp.data(),
                          .output = standardOutput,
                          .socket = theirs.get(),
                          .parent = ::getpid()};
  const pid_t reaper = ::fork();
  if (reaper < 0) {
    return std::nullopt;
  }
  if (reaper == 0) {
    runDescendantReaper(setup);
  }
  return ChildProcess(std::move(ours), reaper);
}

ChildProcess::~ChildProcess() {
  finish();
}

Termination ChildProcess::termination() {
  ReaperRecord record;
  ssize_t n = 0;
  while ((n = ::recv(socket_.get(), &record, sizeof record, MSG_WAITALL)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof record)) {
    return {.exited = false, .code = SIGKILL};
  }
  return {.exited = record.started != 0 && record.exited != 0, .code = record.code};
}

void ChildProcess::signal(int signal) const {
  if (socket_ && (signal == SIGTERM || signal == SIGKILL)) {
    const auto byte = static_cast<unsigned char>(signal);
    // Fails once the reaper has gone, and then there is nobody left to signal.
    (void)!::send(socket_.get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

void ChildProcess::finish() {
  if (reaper_ < 0) {
    return;
  }
  // End of file on the reaper's side of the socket ends the run.
  socket_.reset();
  while (::waitpid(reaper_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaper_ = -1;
}

}  // namespace vantorel::report::linux_backend
