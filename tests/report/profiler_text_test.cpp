#include "report/profiler_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vantorel::report {
namespace {

TEST(CleanText, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> expected;
  } cases[] = {
      {"Apple M2 Pro", "Apple M2 Pro"},
      {"  \tGood\r\n", "Good"},
      {"\v\fx\x0b", "x"},
      {"inner  spaces stay", "inner  spaces stay"},
      {"\u00a0x\u3000", "x"},  // no-break and ideographic space
      {"\u1680\u2000x\u200a\u202f\u205f", "x"},
      {"\u2028x\u2029", "x"},        // line and paragraph separators
      {"\u0085x\u0085", "x"},        // next line
      {"\u200bx", "\u200bx"},        // zero width space is a format character, kept
      {"x\xff", "x\xff"},            // a stray byte is not white space
      {"\xc0\xa0x", "\xc0\xa0x"},    // nor is an overlong encoding of U+0020
      {"x \xe2\x80", "x \xe2\x80"},  // nor a cut-off sequence
      {"", std::nullopt},
      {" \t\n\r\v\f", std::nullopt},
      {"\u00a0\u2028\u3000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(cleanText(c.text), c.expected);
  }
}

TEST(ParseDecimalInteger, WholeTextMustBeASignedNumberThatFits) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::string_view text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"0", 0},
      {"19", 19},
      {"+5", 5},
      {"-4", -4},
      {"007", 7},
      {"9223372036854775807", max},
      {"-9223372036854775808", min},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {" 8", std::nullopt},
      {"8 ", std::nullopt},
      {"8 cores", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {"\u0663", std::nullopt},  // a digit, but not an ASCII one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parseDecimalInteger(c.text), c.expected);
  }
}

TEST(NewestWifiStandard, PicksTheFirstPreferredModeListed) {
  const struct {
    std::string_view modes;
    std::optional<std::string_view> expected;
  } cases[] = {
      {"802.11 a/b/g/n/ac/ax", "ax"},
      {"802.11 a/b/g/n/ac/ax/be", "be"},
      {"802.11 be/n", "be"},
      {"802.11 a/b/g/n/ac", "ac"},
      {"802.11 n / ac", "ac"},
      {"802.11n", "n"},
      {"802.11ac/802.11ax", "ax"},
      {"\tn\t/\u00a0ac ", "ac"},
      {"a//n//", "n"},
      {"802.11 a/b/g", std::nullopt},
      {"802.11 AX/AC", std::nullopt},  // letter case counts
      {"802.11 ac\n", std::nullopt},   // line breaks are not trimmed from a piece
      {"802.11 a/b/g/n/ac\n", "n"},    // the broken last piece does not count
      {"axe/acorn", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.modes));
    EXPECT_EQ(newestWifiStandard(c.modes), c.expected);
  }
}

}  // namespace
}  // namespace vantorel::report
