#include "sensors/smc_codes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vantorel::sensors {
namespace {

TEST(PackKeyCode, FirstByteMostSignificant) {
  EXPECT_EQ(packKeyCode("TB0T"), 0x54423054U);
  EXPECT_EQ(packKeyCode("AB"), 0x4142U);
  EXPECT_EQ(packKeyCode("TB0TXYZ"), 0x54423054U);
  EXPECT_EQ(packKeyCode(""), 0U);
  EXPECT_EQ(packKeyCode("\xFF\xFF\xFF\xFF"), 0xFFFFFFFFU);
}

TEST(UnpackCode, FourCharactersKeepingBlanksAndNuls) {
  EXPECT_EQ(unpackCode(0x666C7420), "flt ");
  EXPECT_EQ(unpackCode(0x54423054), "TB0T");
  EXPECT_EQ(unpackCode(0x00004142), std::string("\0\0AB", 4));
  // Bytes that are not UTF-8 become replacement characters, one per byte.
  EXPECT_EQ(unpackCode(0x41FF4243),
            "A\xEF\xBF\xBD"
            "BC");
  // A valid two-byte sequence stays whole.
  EXPECT_EQ(unpackCode(0x41C3A942),
            "A\xC3\xA9"
            "B");
}

struct ValueCase {
  const char* type;
  std::vector<std::uint8_t> bytes;
  std::optional<double> expected;
};

TEST(DecodeSMCValue, TypesByteOrdersAndShortValues) {
  const ValueCase cases[] = {
      {"sp78", {0x2D, 0x80}, 45.5},
      {"sp78", {0xFF, 0x00}, -1.0},
      {"sp78", {0x2D}, std::nullopt},
      {"fpe2", {0x1F, 0x40}, 2000.0},
      {"flt ", {0x00, 0x00, 0x34, 0x42}, 45.0},
      {"flt ", {0x00, 0x00}, std::nullopt},
      // Bytes beyond those needed are ignored.
      {"flt ", {0x00, 0x00, 0x34, 0x42, 0xFF, 0xFF}, 45.0},
      {"ui8 ", {0xC8}, 200.0},
      {"ui8 ", {}, std::nullopt},
      {"ui16", {0x01, 0x02}, 258.0},
      {"ui32", {0x00, 0x00, 0x4E, 0x1F}, 19999.0},
      {"ui32", {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {"ui32", {0x01, 0x02, 0x03}, std::nullopt},
      // The trailing blank is part of the name.
      {"flt", {0x00, 0x00, 0x34, 0x42}, std::nullopt},
      {"ui8", {0x01}, std::nullopt},
      {"FLT ", {0x00, 0x00, 0x34, 0x42}, std::nullopt},
      {"si16", {0x00, 0x01}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(decodeSMCValue(c.type, c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace vantorel::sensors
