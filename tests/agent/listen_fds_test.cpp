/*
 * Runs a table of pid and count strings through listenFdCount, which hands back a count just when
 * the pid text equals the given process id and the count is a plain positive number in range.
 */
#include "agent/listen_fds.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vantorel::agent {
namespace {

constexpr long self = 4242;

// In pid and fds, nullopt stands for a variable that is not set, a different case from an empty
// string.
struct Case {
  const char* name;
  std::optional<std::string_view> pid;
  std::optional<std::string_view> fds;
  std::optional<int> expected;
};

TEST(ListenFdCount, TakesOnlyWhatTheManagerPassedToThisProcess) {
  // 2147483646 is one below the largest 32-bit int, so refusing it takes a range check, not just a
  // failed conversion.
  const Case cases[] = {
      {"two sockets for this process", "4242", "2", 2},
      {"one socket", "4242", "1", 1},
      {"inherited from a parent", "4241", "2", std::nullopt},
      {"no variables", std::nullopt, std::nullopt, std::nullopt},
      {"no pid", std::nullopt, "2", std::nullopt},
      {"no count", "4242", std::nullopt, std::nullopt},
      {"count of none", "4242", "0", std::nullopt},
      {"empty pid", "", "2", std::nullopt},
      {"pid with trailing text", "4242x", "2", std::nullopt},
      {"count with trailing text", "4242", "2 ", std::nullopt},
      {"negative count", "4242", "-1", std::nullopt},
      {"signed count", "4242", "+2", std::nullopt},
      {"count past the descriptor range", "4242", "2147483646", std::nullopt},
      {"count past a long", "4242", "99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listenFdCount(c.pid, c.fds, self), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vantorel::agent
