#include "sensors/smc_codes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
  // A byte that can start no UTF-8 sequence becomes a replacement character.
  EXPECT_EQ(unpackCode(0x41FF4243),
            "A\xEF\xBF\xBD"
            "BC");
  // A valid two-byte sequence stays whole.
  EXPECT_EQ(unpackCode(0x41C3A942),
            "A\xC3\xA9"
            "B");
}

struct UnpackCase {
  std::uint32_t code;
  std::string text;
};

// An ill-formed sequence is replaced as a whole: its lead byte with the continuation
// bytes that fit it so far. A byte that cannot start or continue it stands alone.
TEST(UnpackCode, OneReplacementPerIllFormedSequence) {
  const std::string r = "\xEF\xBF\xBD";
  const UnpackCase cases[] = {
      // A three-byte sequence cut short by a letter.
      {0xE2824141, r + "AA"},
      // A four-byte sequence whose last byte is missing, at the end of the code.
      {0x41F09F98, "A" + r},
      {0xF09F9841, r + "A"},
      // A complete four-byte sequence stays whole.
      {0xF09F9880, "\xF0\x9F\x98\x80"},
      // Overlong forms and surrogates: the lead byte and each later byte alone.
      {0xC0AF4141, r + r + "AA"},
      {0xE0808041, r + r + r + "A"},
      {0xEDA08041, r + r + r + "A"},
      // Beyond U+10FFFF.
      {0xF4908080, r + r + r + r},
      // Stray continuation bytes, one each.
      {0x8080BF41, r + r + r + "A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unpackCode(c.code), c.text) << std::hex << c.code;
  }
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
