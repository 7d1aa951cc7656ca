#include "agent/linux/peer_process.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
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

// A process that runs code it wrote itself: refused, whatever executable it runs.
TEST(ProcPeerInspector, RefusesAProcessThatMayRunCodeNobodySigned) {
  const ProcPeerInspector inspector;
  std::array<int, 2> pair{};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
  std::array<int, 2> ready{};
  ASSERT_EQ(::pipe(ready.data()), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Executable memory backed by no file, as a JIT or injected code has.
    void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const char byte = code == MAP_FAILED ? 'n' : 'y';
    if (::write(ready[1], &byte, 1) != 1) {
      ::_exit(1);
    }
    ::pause();
    ::_exit(0);
  }
  char mapped = 0;
  ASSERT_EQ(::read(ready[0], &mapped, 1), 1);
  ASSERT_EQ(mapped, 'y');
  const auto lookup = inspector.inspect(pair[0]);
  EXPECT_TRUE(lookup.peer) << "this process itself is fine: " << lookup.error;
  ::close(pair[0]);
  ::close(pair[1]);
  // Looked at as the sender of a chunk would be.
  identity::SenderCredentials sender{child, ::geteuid(), pidfdOf(child)};
  const auto refused = inspector.inspectSender(sender);
  EXPECT_FALSE(refused.peer);
  EXPECT_NE(refused.error.find("executable memory that maps no file"), std::string::npos)
      << refused.error;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace vantorel::agent::linux_backend
