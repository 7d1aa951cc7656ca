/*
 * Feeds byte pieces to a MessageFramer and checks the zero-terminated messages that come out.
 * Pieces may be cut anywhere: append stores them, and next hands out one complete message at a
 * time without its terminator. The later tests set a limit of 8 bytes to pin down when a message
 * is too long and what becomes of the stream after it.
 */
#include "agent/message_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::agent {
namespace {

using namespace std::string_literals;

// An empty message is still an engaged optional, so it lands in the list and does not end the
// loop.
std::vector<std::string> drain(MessageFramer& framer) {
  std::vector<std::string> messages;
  while (auto message = framer.next()) {
    messages.push_back(*message);
  }
  return messages;
}

TEST(MessageFramer, SplitsPiecesIntoMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> expected;
    bool partialLeft;
  };
  // The s suffix keeps the zero bytes: "{}\0"s has three bytes, while a std::string built from the
  // plain literal would stop after two.
  const std::vector<Case> cases = {
      {"one message", {"{}\0"s}, {"{}"}, false},
      {"two in one piece", {"a\0b\0"s}, {"a", "b"}, false},
      {"one across pieces", {"{\"me", "thod\"}\0"s}, {"{\"method\"}"}, false},
      {"terminator alone in a piece", {"abc", "\0"s}, {"abc"}, false},
      {"empty message", {"\0"s}, {""}, false},
      {"unterminated tail", {"a\0b"s}, {"a"}, true},
      {"nothing yet", {"abc"}, {}, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    MessageFramer framer;
    std::vector<std::string> messages;
    for (const auto& piece : testCase.pieces) {
      framer.append(piece);
      // Draining after each piece makes next run on an unfinished message too, as it would between
      // two reads of a socket.
      for (auto& message : drain(framer)) {
        messages.push_back(std::move(message));
      }
    }
    EXPECT_EQ(messages, testCase.expected);
    EXPECT_EQ(framer.hasPartial(), testCase.partialLeft);
    EXPECT_FALSE(framer.overflowed());
  }
}

TEST(MessageFramer, MessageOfExactlyTheLimitPasses) {
  MessageFramer framer(8);
  // The terminator does not count towards the limit: 9 bytes go in, 8 of them payload.
  framer.append(std::string(8, 'x') + '\0');
  EXPECT_EQ(framer.next(), std::string(8, 'x'));
  EXPECT_FALSE(framer.overflowed());
}

TEST(MessageFramer, LongerMessageOverflowsAndEndsTheStream) {
  MessageFramer framer(8);
  framer.append("ok\0"s + std::string(9, 'x') + "\0after\0"s);
  EXPECT_EQ(framer.next(), "ok");
  EXPECT_EQ(framer.next(), std::nullopt);
  EXPECT_TRUE(framer.overflowed());
  // Nothing after the bad message is trusted: framing may be off from here on.
  framer.append("more\0"s);
  EXPECT_EQ(framer.next(), std::nullopt);
}

TEST(MessageFramer, UnterminatedMessageOverflowsWithoutWaitingForItsEnd) {
  MessageFramer framer(8);
  framer.append(std::string(5, 'x'));
  EXPECT_EQ(framer.next(), std::nullopt);
  EXPECT_FALSE(framer.overflowed());
  // 5 + 4 = 9 bytes without a terminator are already past the limit of 8.
  framer.append(std::string(4, 'x'));
  EXPECT_EQ(framer.next(), std::nullopt);
  EXPECT_TRUE(framer.overflowed());
}

TEST(MessageFramer, ManySmallMessagesNeverCountAsOneLongOne) {
  // The limit is per message: consumed messages must not add up.
  MessageFramer framer(8);
  for (int i = 0; i < 1000; ++i) {
    framer.append("abcdefg\0"s);
    ASSERT_EQ(framer.next(), "abcdefg");
  }
  EXPECT_FALSE(framer.overflowed());
}

}  // namespace
}  // namespace vantorel::agent
