/*
 * Uses real Unix socket pairs and forked children to check who the kernel says wrote each piece of
 * data. Pair switches credentials on at the agent's end, the tests write from this process or a
 * child, and receiveChunk or peekSender reports the writer. Other tests cover the optional pidfd,
 * descriptors passed along with data, and the process behind the connection itself.
 */
#include "agent/linux/sender_credentials.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <string>

namespace vantorel::agent::linux_backend {
namespace {

// Credentials are asked for before a test writes anything, so the first byte is covered too.
// Copying is deleted because two copies would close the same descriptors twice.
struct Pair {
  int agent = -1;
  int client = -1;
  Pair() {
    std::array<int, 2> fds{};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()), 0);
    agent = fds[0];
    client = fds[1];
    EXPECT_TRUE(askForSenderCredentials(agent));
  }
  ~Pair() {
    ::close(agent);
    ::close(client);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
};

// Writes `text` on `fd` from a child process; returns the child's pid once it ended.
pid_t writeFromChild(int fd, const std::string& text) {
  const pid_t child = ::fork();
  // The child leaves through _exit, so it does not flush output buffers or run exit handlers it
  // inherited from the test process.
  if (child == 0) {
    ::_exit(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  return child;
}

TEST(SenderCredentials, EachChunkNamesItsOwnWriter) {
  Pair pair;
  ASSERT_EQ(::write(pair.client, "mine", 4), 4);
  const pid_t child = writeFromChild(pair.client, "theirs");
  ASSERT_EQ(::write(pair.client, "mine again", 10), 10);

  struct Expected {
    std::string data;
    pid_t pid;
  };
  const Expected expected[] = {{"mine", ::getpid()}, {"theirs", child}, {"mine again", ::getpid()}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.data);
    // The buffer could hold all 20 queued bytes (4 + 6 + 10), so a read that stops after 4 stops
    // because the writer changes, not for lack of room.
    std::array<char, 64> buffer{};
    const ReceivedChunk chunk = receiveChunk(pair.agent, buffer);
    ASSERT_EQ(chunk.bytes, static_cast<ssize_t>(e.data.size())) << "never two writers in one";
    EXPECT_EQ(std::string(buffer.data(), e.data.size()), e.data);
    ASSERT_TRUE(chunk.sender);
    EXPECT_EQ(chunk.sender->pid, e.pid);
    EXPECT_EQ(chunk.sender->uid, ::geteuid());
  }
  // The queue is empty but the client's end is still open, so this is EAGAIN and not end of input.
  std::array<char, 8> buffer{};
  EXPECT_EQ(receiveChunk(pair.agent, buffer).error, EAGAIN) << "never blocks";
}

TEST(SenderCredentials, PassesTheSendersPidfdOnlyWhenAsked) {
  if (!kernelPassesPidfds()) {
    GTEST_SKIP() << "the kernel has no SO_PASSPIDFD (Linux 6.5 and later)";
  }
  Pair pair;
  ASSERT_EQ(::write(pair.client, "x", 1), 1);
  const pid_t child = writeFromChild(pair.client, "y");
  std::array<char, 8> buffer{};
  const ReceivedChunk plain = receiveChunk(pair.agent, buffer);
  ASSERT_TRUE(plain.sender);
  EXPECT_FALSE(plain.sender->pidfd);

  // The child has ended by now: the pidfd still names it, and says it is gone.
  const ReceivedChunk named = receiveChunk(pair.agent, buffer, true);
  ASSERT_TRUE(named.sender);
  EXPECT_EQ(named.sender->pid, child);
  ASSERT_TRUE(named.sender->pidfd);
  // Without close-on-exec, a program started by this process would inherit the pidfd.
  EXPECT_NE(::fcntl(named.sender->pidfd.get(), F_GETFD) & FD_CLOEXEC, 0);

  // A plain receive after one with a pidfd must be plain again: the request must not stick to the
  // socket.
  ASSERT_EQ(::write(pair.client, "z", 1), 1);
  EXPECT_FALSE(receiveChunk(pair.agent, buffer).sender->pidfd) << "asked for one chunk only";
}

TEST(SenderCredentials, APeekNamesTheNextChunksSenderAndLeavesItQueued) {
  Pair pair;
  EXPECT_FALSE(peekSender(pair.agent)) << "nothing queued";
  const pid_t child = writeFromChild(pair.client, "theirs");
  ASSERT_EQ(::write(pair.client, "mine", 4), 4);

  const auto first = peekSender(pair.agent);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pid, child);
  EXPECT_EQ(first->uid, ::geteuid());
  EXPECT_EQ(peekSender(pair.agent)->pid, child) << "a peek takes nothing";
  std::array<char, 64> buffer{};
  const ReceivedChunk theirs = receiveChunk(pair.agent, buffer);
  ASSERT_EQ(theirs.bytes, 6);
  EXPECT_EQ(std::string(buffer.data(), 6), "theirs");

  // With the child's 6 bytes taken, the next queued data is this process's own.
  EXPECT_EQ(peekSender(pair.agent)->pid, ::getpid());
  EXPECT_EQ(receiveChunk(pair.agent, buffer).bytes, 4);
  ::shutdown(pair.client, SHUT_WR);
  // Same empty result as for an empty queue above, so a peek alone does not tell a caller whether
  // the client has finished.
  EXPECT_FALSE(peekSender(pair.agent)) << "end of input";
}

TEST(SenderCredentials, APeekInstallsNoDescriptorASenderPassed) {
  Pair pair;
  std::array<int, 2> passed{};
  ASSERT_EQ(::pipe2(passed.data(), O_CLOEXEC), 0);
  char byte = 'x';
  // One ordinary byte goes along because a stream socket on Linux does not send control data by
  // itself.
  iovec data{.iov_base = &byte, .iov_len = 1};
  // A char array has no alignment of its own, but the header macros read it as a cmsghdr.
  // CMSG_SPACE includes the padding, while CMSG_LEN below leaves the trailing part out.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &passed[0], sizeof(int));
  ASSERT_EQ(::sendmsg(pair.client, &message, 0), 1);
  ::close(passed[0]);

  // The reading end was handed over; once the agent has let go of every copy, the
  // writing end finds no reader.
  ASSERT_TRUE(peekSender(pair.agent));
  std::array<char, 8> buffer{};
  EXPECT_EQ(receiveChunk(pair.agent, buffer).bytes, 1);
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored the write fails with EPIPE instead of ending the test process. A copy of
  // passed[0] left open by the peek or the receive would let it succeed.
  EXPECT_EQ(::write(passed[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(passed[1]);
}

TEST(SenderCredentials, TheConnectingProcessIsKnown) {
  Pair pair;
  // Nothing has been written yet: this identity comes from the socket, not from a chunk. This
  // process created the pair, so it is its own peer.
  const auto process = connectingProcess(pair.agent);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->pid, ::getpid());
  EXPECT_EQ(process->uid, ::geteuid());
}

}  // namespace
}  // namespace vantorel::agent::linux_backend
