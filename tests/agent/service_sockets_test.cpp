/*
 * Exercises openServiceSockets() and boundPath() against real Unix sockets in temporary folders.
 * Two sources of sockets are covered: ones the function binds itself under a runtime folder, and
 * listening descriptors handed to it as a list. Results come back in the order of names, so the
 * tests index opened.sockets by a service's position there. After a success the descriptors are
 * the caller's to close, hence the closeAll() at the end; after a failure the tests look for
 * leftovers, such as files, open descriptors or an inherited socket still held.
 */
#include "agent/linux/service_sockets.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "agent_test_support.hpp"

namespace vantorel::agent::linux_backend {
namespace {

using testing::openDescriptorCount;
using testing::RawPeer;
using testing::TempDir;

// The first name is a prefix of the second, so comparing by prefix instead of by the whole name
// would confuse the two.
constexpr std::array<std::string_view, 2> names{"svc.one", "svc.one.two"};

// A listening socket bound at `path`, as a service manager would hand it over.
int listeningAt(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts out zeroed and the copy stops one byte before the end, so sun_path is
  // terminated whatever the length of the path.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Listening is what sets a live socket apart from a stale file: a connect to a bound path that
  // nobody listens on is refused.
  EXPECT_EQ(::listen(fd, 4), 0);
  return fd;
}

// A socket file that nothing listens on any more, as a crashed agent leaves it.
void leaveStaleSocket(const std::filesystem::path& path) {
  ::close(listeningAt(path));
}

// Closes the descriptors and leaves the socket files where they are.
void closeAll(const OpenedSockets& opened) {
  for (const auto& socket : opened.sockets) {
    ::close(socket.fd);
  }
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  // lstat looks at the entry itself, so a symbolic link to a socket would not pass for a socket.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0);
  return status.st_mode;
}

TEST(ServiceSockets, BindsEachServiceInTheRuntimeFolderForTheOwnerOnly) {
  TempDir runtime;
  const auto opened = openServiceSockets(names, {}, runtime.path());
  ASSERT_FALSE(opened.error) << *opened.error;
  // Fatal, because the loop below indexes one socket for each name.
  ASSERT_EQ(opened.sockets.size(), 2U);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const auto& socket = opened.sockets[i];
    EXPECT_EQ(socket.serviceName, names[i]);
    EXPECT_EQ(socket.path, runtime.path() / std::string(names[i]));
    EXPECT_FALSE(socket.inherited);
    EXPECT_TRUE(S_ISSOCK(modeOf(socket.path)));
    // The mask keeps the nine permission bits. Connecting needs write permission on the socket
    // file on Linux, and 0600 gives that to the owner alone.
    EXPECT_EQ(modeOf(socket.path) & 0777, 0600U);
    EXPECT_EQ(boundPath(socket.fd), socket.path);
    // Nothing here accepts connections: on a listening Unix socket a connect succeeds once the
    // kernel has queued it.
    RawPeer peer(socket.path);
    EXPECT_TRUE(peer.connected()) << "listening";
  }
  closeAll(opened);
}

TEST(ServiceSockets, ReplacesAStaleSocketFile) {
  TempDir runtime;
  // A plain bind() on an existing path fails with EADDRINUSE, so a success below means the old
  // file was taken away first.
  leaveStaleSocket(runtime.path() / "svc.one");
  const auto opened = openServiceSockets(names, {}, runtime.path());
  ASSERT_FALSE(opened.error) << *opened.error;
  RawPeer peer(runtime.path() / "svc.one");
  EXPECT_TRUE(peer.connected());
  closeAll(opened);
}

TEST(ServiceSockets, LeavesWhatItMustNotTakeAndUndoesItsOwnWork) {
  struct Case {
    const char* name;
    // Returns the descriptor to close afterwards, or -1.
    std::function<int(const std::filesystem::path&)> occupy;
    const char* messagePart;
  };
  const std::vector<Case> cases = {
      {"a live agent", [](const std::filesystem::path& path) { return listeningAt(path); },
       "another agent is already listening on"},
      {"a file that is not a socket",
       [](const std::filesystem::path& path) {
         // The temporary stream closes at the end of the statement, so the file is written and its
         // descriptor gone before descriptors are counted.
         std::ofstream(path) << "keep me";
         return -1;
       },
       "is not a socket"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    TempDir runtime;
    // The second name is the occupied one, so the failure comes when there is already a socket to
    // undo.
    const auto second = runtime.path() / "svc.one.two";
    const int occupant = testCase.occupy(second);
    // Counted with the occupant in place, so a descriptor it holds is in both counts.
    const auto before = openDescriptorCount();
    const auto opened = openServiceSockets(names, {}, runtime.path());
    ASSERT_TRUE(opened.error);
    EXPECT_NE(opened.error->find(testCase.messagePart), std::string::npos) << *opened.error;
    EXPECT_NE(opened.error->find(second.string()), std::string::npos) << "names the path";
    EXPECT_TRUE(opened.sockets.empty());
    EXPECT_FALSE(std::filesystem::exists(runtime.path() / "svc.one"))
        << "the first socket, bound before the failure, is removed again";
    EXPECT_TRUE(std::filesystem::exists(second)) << "the occupant is left alone";
    EXPECT_EQ(openDescriptorCount(), before);
    if (occupant >= 0) {
      ::close(occupant);
    }
  }
}

TEST(ServiceSockets, WithoutARuntimeFolderNothingIsBound) {
  const auto opened = openServiceSockets(names, {}, std::nullopt);
  ASSERT_TRUE(opened.error);
  EXPECT_NE(opened.error->find("XDG_RUNTIME_DIR"), std::string::npos);
}

TEST(ServiceSockets, PathTooLongForASocketIsReported) {
  TempDir runtime;
  // sun_path has 108 bytes on Linux. The 100 characters here and "/svc.one" already make 108,
  // before the path of the temporary folder is added in front.
  const auto deep = runtime.path() / std::string(100, 'd');
  std::filesystem::create_directory(deep);
  const auto opened = openServiceSockets(names, {}, deep);
  ASSERT_TRUE(opened.error);
  EXPECT_NE(opened.error->find("too long"), std::string::npos) << *opened.error;
}

TEST(ServiceSockets, InheritedSocketsAreMatchedByTheirPathInAnyOrder) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    TempDir manager;
    // The sockets sit in a folder that openServiceSockets() is not told about, so it has to learn
    // the service from the socket's own address.
    const int one = listeningAt(manager.path() / "svc.one");
    const int two = listeningAt(manager.path() / "svc.one.two");
    std::vector<int> passed = reversed ? std::vector{two, one} : std::vector{one, two};
    // No runtime folder needed: the manager passed everything.
    const auto opened = openServiceSockets(names, passed, std::nullopt);
    ASSERT_FALSE(opened.error) << *opened.error;
    ASSERT_EQ(opened.sockets.size(), 2U);
    // The place in the result follows names and not the passed list: `one` is expected at index 0
    // in both rounds.
    EXPECT_EQ(opened.sockets[0].fd, one);
    EXPECT_EQ(opened.sockets[1].fd, two);
    EXPECT_TRUE(opened.sockets[0].inherited);
    EXPECT_TRUE(opened.sockets[1].inherited);
    closeAll(opened);
  }
}

TEST(ServiceSockets, MissingInheritedServiceIsBoundAndStraySocketsClosed) {
  TempDir manager;
  TempDir runtime;
  const int two = listeningAt(manager.path() / "svc.one.two");
  const int stray = listeningAt(manager.path() / "something.else");
  struct stat strayStatus {};
  // fstat on a socket descriptor gives the inode of the socket itself, not of the file at its
  // path, and so identifies it beyond its number.
  ASSERT_EQ(::fstat(stray, &strayStatus), 0);
  // The stray comes first in the list, so it must be told apart by its address and not by its
  // position.
  const auto opened = openServiceSockets(names, {stray, two}, runtime.path());
  ASSERT_FALSE(opened.error) << *opened.error;
  EXPECT_FALSE(opened.sockets[0].inherited);
  EXPECT_EQ(opened.sockets[0].path, runtime.path() / "svc.one");
  EXPECT_TRUE(opened.sockets[1].inherited);
  EXPECT_EQ(opened.sockets[1].fd, two);
  // The number may have been reused since, but not for the same socket.
  struct stat now {};
  // When fstat fails the descriptor is closed and `now` is not filled in, so the inodes are
  // compared only after a success.
  EXPECT_TRUE(::fstat(stray, &now) != 0 || now.st_ino != strayStatus.st_ino)
      << "a socket that serves nothing is closed";
  closeAll(opened);
}

TEST(ServiceSockets, FailureNeverUnlinksAnInheritedSocket) {
  TempDir manager;
  TempDir runtime;
  const auto inheritedPath = manager.path() / "svc.one";
  const int one = listeningAt(inheritedPath);
  struct stat oneStatus {};
  ASSERT_EQ(::fstat(one, &oneStatus), 0);
  const int live = listeningAt(runtime.path() / "svc.one.two");  // binding it fails
  // svc.one arrives as a descriptor and svc.one.two cannot be bound beside the live listener, so
  // the call fails while it holds an inherited socket.
  const auto opened = openServiceSockets(names, {one}, runtime.path());
  ::close(live);
  ASSERT_TRUE(opened.error);
  // Undoing may remove files of sockets the call bound itself; the file of an inherited one
  // belongs to whoever passed it.
  EXPECT_TRUE(std::filesystem::exists(inheritedPath));
  struct stat now {};
  EXPECT_TRUE(::fstat(one, &now) != 0 || now.st_ino != oneStatus.st_ino) << "closed, not leaked";
}

TEST(ServiceSockets, BoundPathOfSocketsWithoutOne) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // A socket pair is connected without being bound, so its address has a family but no path.
  EXPECT_EQ(boundPath(pair[0]), std::nullopt);
  ::close(pair[0]);
  ::close(pair[1]);
  // Here there is no socket to ask for an address, and the answer is the same nullopt.
  EXPECT_EQ(boundPath(-1), std::nullopt);
}

}  // namespace
}  // namespace vantorel::agent::linux_backend
