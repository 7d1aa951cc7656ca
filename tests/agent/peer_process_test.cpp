#include "agent/linux/peer_process.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <memory>

#include "agent/linux/pidfd.hpp"

namespace vantorel::agent::linux_backend {
namespace {

using identity::AdmittedProcess;
using platform::UniqueFd;

UniqueFd pidfdOf(pid_t pid) {
  return UniqueFd(openPidfd(pid));
}

// A child that runs this very executable until it is killed.
class Child {
 public:
  Child() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// This process as the gate admits it: through its end of a socket pair.
AdmittedProcess admittedSelf(const ProcPeerInspector& inspector) {
  std::array<int, 2> pair{};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
  auto lookup = inspector.inspect(pair[0]);
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_TRUE(lookup.peer) << lookup.error;
  struct stat info {};
  EXPECT_EQ(::fstat(lookup.peer->executable.get(), &info), 0);
  EXPECT_TRUE(lookup.peer->pidfd && *lookup.peer->pidfd) << "the pidfd stays with the admission";
  return {lookup.peer->pid, lookup.peer->uid, identity::stampOf(info), lookup.peer->pidfd};
}

TEST(ProcPeerInspector, KnowsTheAdmittedProcessByItsPidWhileItRuns) {
  const ProcPeerInspector inspector;
  const AdmittedProcess self = admittedSelf(inspector);
  EXPECT_TRUE(inspector.runsAdmitted({::getpid(), ::geteuid(), {}}, self));
  EXPECT_FALSE(inspector.runsAdmitted({::getpid(), ::geteuid() + 1, {}}, self)) << "another user";
}

TEST(ProcPeerInspector, NoOtherProcessStandsInForTheAdmittedOne) {
  const ProcPeerInspector inspector;
  const AdmittedProcess self = admittedSelf(inspector);
  const Child child;  // the same executable, another process
  EXPECT_FALSE(inspector.runsAdmitted({child.pid(), ::geteuid(), {}}, self));
  EXPECT_FALSE(inspector.runsAdmitted({child.pid(), ::geteuid(), pidfdOf(child.pid())}, self))
      << "not even with the kernel's pidfd of it";
  EXPECT_FALSE(inspector.runsAdmitted({0, ::geteuid(), {}}, self))
      << "a pid from a namespace this one cannot see";
}

TEST(ProcPeerInspector, AnEndedAdmittedProcessVouchesForNoPid) {
  const ProcPeerInspector inspector;
  AdmittedProcess admitted = admittedSelf(inspector);
  // Admitted under this pid, but its pidfd names a process that has ended.
  const pid_t ended = ::fork();
  if (ended == 0) {
    ::_exit(0);
  }
  auto endedPidfd = std::make_shared<const UniqueFd>(pidfdOf(ended));
  ::waitpid(ended, nullptr, 0);
  admitted.pidfd = endedPidfd;
  EXPECT_FALSE(inspector.runsAdmitted({::getpid(), ::geteuid(), {}}, admitted));
}

}  // namespace
}  // namespace vantorel::agent::linux_backend
