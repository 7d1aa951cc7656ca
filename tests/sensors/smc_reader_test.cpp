/*
 * Checks how SMCReader turns keys into struct calls and answers into values. ScriptedDriver keeps
 * the last request and returns a fixed block, which suits the form and the failures of a single
 * call. MemorySMCDriver holds a key table and a list of calls, which suits whole operations:
 * reading a value, collecting fan speeds, walking the table. The reader owns its driver, so the
 * raw pointers kept by the tests are valid only while the reader lives.
 */
#include "sensors/smc_reader.hpp"

#include <gtest/gtest.h>
#include <cmath>

#include <memory>

#include "sensors/memory_smc_driver.hpp"
#include "sensors/smc_codes.hpp"

namespace vantorel::sensors {
namespace {

// A reader over an in-memory controller that the test keeps a handle on.
struct Controller {
  MemorySMCDriver* driver = nullptr;
  std::unique_ptr<SMCReader> reader;
};

Controller makeController() {
  auto driver = std::make_unique<MemorySMCDriver>();
  Controller c;
  // Taken before the move below, which leaves `driver` null.
  c.driver = driver.get();
  c.reader = std::make_unique<SMCReader>(std::move(driver));
  return c;
}

// A driver that records what it was sent and answers with a fixed block.
class ScriptedDriver : public SMCDriver {
 public:
  int status = 0;
  // Zero-filled, so together with a status of 0 it reports success until a test changes one of
  // them.
  SMCCallBlock answer{};
  SMCCallBlock lastRequest{};
  std::uint32_t lastSelector = 0;
  int callStructMethod(std::uint32_t selector, const SMCCallBlock& input,
                       SMCCallBlock& output) override {
    lastSelector = selector;
    lastRequest = input;
    output = answer;
    return status;
  }
};

TEST(SMCReader, CallSMCUsesSelectorTwoAndChecksBothResults) {
  auto driver = std::make_unique<ScriptedDriver>();
  ScriptedDriver* d = driver.get();
  SMCReader reader(std::move(driver));
  SMCCallBlock request{};
  request.keyCode = packKeyCode("TB0T");
  request.command = smcKeyInfo;
  d->answer.dataSize = 2;
  ASSERT_TRUE(reader.callSMC(request).has_value());
  EXPECT_EQ(d->lastSelector, 2U);
  EXPECT_EQ(d->lastRequest, request);

  // Either result alone fails the call: first the one inside the block while the status is 0, then
  // the status with the block's result back at 0.
  d->answer.result = 0x84;
  EXPECT_FALSE(reader.callSMC(request).has_value());
  d->answer.result = 0;
  d->status = 1;
  EXPECT_FALSE(reader.callSMC(request).has_value());
}

TEST(SMCReader, RequestBlocksSetOnlyTheirFields) {
  auto driver = std::make_unique<ScriptedDriver>();
  ScriptedDriver* d = driver.get();
  SMCReader reader(std::move(driver));
  // The failure ends keyName early, but the request has been recorded by then. Comparing the whole
  // block shows that no field besides the command and the index was set.
  d->answer.result = 0x84;
  EXPECT_FALSE(reader.keyName(7).has_value());
  SMCCallBlock expected{};
  expected.command = smcKeyAtIndex;
  expected.keyIndex = 7;
  EXPECT_EQ(d->lastRequest, expected);
}

TEST(SMCReader, ReadValueTwoCallsAndSizeRules) {
  auto c = makeController();
  c.driver->set("TC0P", {"sp78", {0x2D, 0x80}});
  c.driver->set("ZERO", {"flt ", {}});
  c.driver->set("SHRT", {"flt ", {0x00, 0x00}});
  // Far more bytes than "ui8 " needs; the first one alone decides the value, 7.
  std::vector<std::uint8_t> big(40, 0);
  big[0] = 0x07;
  c.driver->set("HUGE", {"ui8 ", big});

  // 0x2D is 45 and 0x80 is 128/256, which gives 45.5.
  EXPECT_EQ(c.reader->readValue("TC0P"), 45.5);
  ASSERT_EQ(c.driver->calls().size(), 2U);
  EXPECT_EQ(c.driver->calls()[0].command, smcKeyInfo);
  EXPECT_EQ(c.driver->calls()[1].command, smcReadValue);
  EXPECT_FALSE(c.reader->readValue("ZERO").has_value());
  EXPECT_FALSE(c.reader->readValue("SHRT").has_value());
  EXPECT_EQ(c.reader->readValue("HUGE"), 7.0);
  EXPECT_FALSE(c.reader->readValue("NONE").has_value());
  // The same key was readable above; the failure gives no value rather than the earlier 45.5.
  c.driver->failReads("TC0P");
  EXPECT_FALSE(c.reader->readValue("TC0P").has_value());
}

struct FanCase {
  const char* label;
  // A float, so that fractional and NaN counts can be tried as well as whole ones.
  std::optional<float> fnum;
  std::vector<std::string> present;  // fan keys that exist
  std::vector<double> expected;
};

TEST(SMCReader, FanSpeeds) {
  // A count above eight or a NaN gives no speeds at all, not a shortened list. With 2.7 the fans 0
  // and 1 are asked, so F2Ac is left out although it exists.
  const FanCase cases[] = {
      {"no FNum", std::nullopt, {"F0Ac"}, {}},
      {"zero fans", 0.0F, {"F0Ac"}, {}},
      {"nine fans is too many", 9.0F, {"F0Ac"}, {}},
      {"2.7 truncates to two", 2.7F, {"F0Ac", "F1Ac", "F2Ac"}, {1000, 1001}},
      {"unreadable fan moves the rest up", 2.0F, {"F1Ac"}, {1001}},
      {"eight fans", 8.0F, {"F0Ac", "F7Ac"}, {1000, 1007}},
      {"NaN", std::nanf(""), {"F0Ac"}, {}},
  };
  for (const auto& f : cases) {
    SCOPED_TRACE(f.label);
    auto c = makeController();
    if (f.fnum) {
      c.driver->setFloat("FNum", *f.fnum);
    }
    for (const auto& key : f.present) {
      // The digit in the key goes into the speed, so F7Ac reads 1007 and a result shows which fan
      // it came from.
      c.driver->setFloat(key, 1000.0F + static_cast<float>(key[1] - '0'));
    }
    EXPECT_EQ(c.reader->fanSpeeds(), f.expected);
  }
}

TEST(SMCReader, KeysWithPrefixesWalksTheWholeTable) {
  auto c = makeController();
  // TC0P matches both "TC" and "TC0" in the walk below, yet it is listed once.
  for (const char* key : {"TC0P", "TC1C", "TG0P", "FNum", "TB0T"}) {
    c.driver->setFloat(key, 1.0F);
  }
  c.driver->setUInt32("#KEY", 6);  // five keys plus "#KEY" itself
  // Table order is byte order: "#KEY", "FNum", "TB0T", "TC0P", "TC1C", "TG0P".
  EXPECT_EQ(c.reader->keysWithPrefixes({"TC", "TC0", "TG"}),
            (std::vector<std::string>{"TC0P", "TC1C", "TG0P"}));
  // Cleared so that the count below covers the second walk alone.
  c.driver->clearCalls();
  EXPECT_TRUE(c.reader->keysWithPrefixes({}).empty());
  // Two calls for "#KEY", then one per index even with no prefixes.
  EXPECT_EQ(c.driver->calls().size(), 2U + 6U);
}

TEST(SMCReader, KeyCountLimits) {
  // These totals are refused right after the two calls that read the count, so no index is asked
  // for. 20000 is the first refused total above the accepted range; 19999 below still passes.
  for (const std::uint32_t total : {0U, 20000U, 4000000000U}) {
    auto c = makeController();
    c.driver->setUInt32("#KEY", total);
    c.driver->clearCalls();
    EXPECT_TRUE(c.reader->keysWithPrefixes({"#"}).empty());
    EXPECT_EQ(c.driver->calls().size(), 2U) << total;
  }
  auto c = makeController();
  c.driver->setUInt32("#KEY", 19999);
  c.driver->clearCalls();
  // Indices past the real table fail and are skipped; all 19999 are asked.
  EXPECT_EQ(c.reader->keysWithPrefixes({"#"}), std::vector<std::string>{"#KEY"});
  ASSERT_EQ(c.driver->calls().size(), 2U + 19999U);
  // Indices start at 0, so the last one is the count less one.
  EXPECT_EQ(c.driver->calls().back().keyIndex, 19998U);
}

}  // namespace
}  // namespace vantorel::sensors
