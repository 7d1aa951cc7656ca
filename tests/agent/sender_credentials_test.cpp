#include "agent/linux/sender_credentials.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>

namespace vantorel::agent::linux_backend {
namespace {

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
    std::array<char, 64> buffer{};
    const ReceivedChunk chunk = receiveChunk(pair.agent, buffer);
    ASSERT_EQ(chunk.bytes, static_cast<ssize_t>(e.data.size())) << "never two writers in one";
    EXPECT_EQ(std::string(buffer.data(), e.data.size()), e.data);
    ASSERT_TRUE(chunk.sender);
    EXPECT_EQ(chunk.sender->pid, e.pid);
    EXPECT_EQ(chunk.sender->uid, ::geteuid());
  }
  std::array<char, 8> buffer{};
  EXPECT_EQ(receiveChunk(pair.agent, buffer).error, EAGAIN) << "never blocks";
}

TEST(SenderCredentials, PassesTheSendersPidfd) {
  if (!kernelPassesPidfds()) {
    GTEST_SKIP() << "the kernel has no SO_PASSPIDFD (Linux 6.5 and later)";
  }
  Pair pair;
  ASSERT_EQ(::write(pair.client, "x", 1), 1);
  std::array<char, 8> buffer{};
  const ReceivedChunk chunk = receiveChunk(pair.agent, buffer);
  ASSERT_TRUE(chunk.sender);
  ASSERT_TRUE(chunk.sender->pidfd);
  EXPECT_NE(::fcntl(chunk.sender->pidfd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(SenderCredentials, TheConnectingProcessIsKnown) {
  Pair pair;
  const auto process = connectingProcess(pair.agent);
  ASSERT_TRUE(process);
  EXPECT_EQ(process->pid, ::getpid());
  EXPECT_EQ(process->uid, ::geteuid());
}

}  // namespace
}  // namespace vantorel::agent::linux_backend
