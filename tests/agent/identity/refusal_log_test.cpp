/*
 * Drives the log with a clock moved by hand and a sink that collects its lines, so the interval
 * rule is checked without waiting.
 */
#include "agent/identity/refusal_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::agent::identity {
namespace {

using namespace std::chrono_literals;

TEST(RefusalLog, OneLinePerIntervalCountingTheRest) {
  std::vector<std::string> lines;
  RefusalLog::Clock::time_point now{};
  RefusalLog log([&lines](std::string_view line) { lines.emplace_back(line); }, 10s,
                 [&now] { return now; });

  log.refused("first");
  now += 3s;
  log.refused("second");
  log.refused("third");
  now += 7s;  // exactly one interval after the first line
  log.refused("fourth");
  // The interval counts from the last written line, at 10s: "fifth" at 19s is held back, "sixth"
  // at 20s is written and reports it.
  now += 9s;
  log.refused("fifth");
  now += 1s;
  log.refused("sixth");

  const std::vector<std::string> expected = {
      "refused a client: first",
      "refused a client: fourth (and 2 more since the last report)",
      "refused a client: sixth (and 1 more since the last report)",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace vantorel::agent::identity
