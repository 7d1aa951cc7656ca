/*
 * Checks that new connections are taken only while file descriptors remain beyond a reserve. The
 * first test drives DescriptorBudget with a made-up count of open descriptors and watches how
 * often it counts. The second gives such a budget to a real listener and follows one client from
 * waiting in the backlog to being served.
 */
#include "agent/descriptor_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "agent_test_support.hpp"

namespace vantorel::agent {
namespace {

using namespace testing;

const std::string versionReply = R"({"parameters":{"version":1}})";

TEST(DescriptorBudget, CountsNowAndThenAndKeepsTheReserveFree) {
  std::size_t open = 50;
  std::size_t counts = 0;
  DescriptorBudget budget(
      100,
      [&] {
        ++counts;
        return open;
      },
      10);
  // 40 free beyond the reserve: half of them are taken without counting again.
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(budget.roomForAnother()) << i;
  }
  EXPECT_EQ(counts, 1U);
  open = 90;
  EXPECT_FALSE(budget.roomForAnother()) << "only the reserve is left";
  EXPECT_FALSE(budget.roomForAnother());
  // One count covered the first 20 grants; each of the two refusals made another.
  EXPECT_EQ(counts, 3U) << "counted again while short";
  open = 200;  // more than the limit: as short as can be
  EXPECT_FALSE(budget.roomForAnother());
  // Each taken connection shows in the next count.
  open = 88;
  // With 88 open, 100 - 88 - 10 leaves 2, and half of that is one grant before the next count.
  // With 89 open only 1 is left, which is still granted.
  EXPECT_TRUE(budget.roomForAnother());
  open = 89;
  EXPECT_TRUE(budget.roomForAnother());
  open = 90;
  EXPECT_FALSE(budget.roomForAnother());
}

TEST(ServiceListener, LeavesClientsInTheBacklogWhileDescriptorsAreShort) {
  std::atomic<std::size_t> open{1000};
  AgentSettings settings;
  settings.descriptors = std::make_shared<DescriptorBudget>(
      1000, [&] { return open.load(); }, 10);
  AgentRig rig(chipReader(), settings);
  ASSERT_TRUE(rig.listen());
  RawPeer peer(rig.appSocket(), RawPeer::Greeting::leave);
  ASSERT_TRUE(peer.connected()) << "the kernel queues the connection";
  EXPECT_EQ(peer.reply(300ms), std::nullopt)
      << "not taken (nor greeted) while descriptors are short";
  // No new connection arrives after this, so the listener has to look at the budget again by
  // itself.
  open = 0;
  const auto greeting = peer.reply();
  ASSERT_TRUE(greeting && greetingNonce(*greeting)) << "taken once they are back";
  peer.call(helloCall(*greetingNonce(*greeting)));
  peer.call(sensorsCall("Version"));
  EXPECT_EQ(peer.reply(), versionReply) << "and served";
}

}  // namespace
}  // namespace vantorel::agent
