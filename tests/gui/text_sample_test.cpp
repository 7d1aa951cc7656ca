#include "app/gtk/text_sample.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::app::gtk {
namespace {

TEST(DistinctCharactersTest, KeepsEachCharacterOnceInTheOrderItFirstAppears) {
  const struct {
    std::vector<std::string> texts;
    std::string sample;
  } cases[] = {
      {{}, ""},
      {{"CPU", "GPU"}, "CPUG"},
      {{"47 °C", "1,200 · 2,450 rpm", "\u2013"}, "47 °C1,20·5rpm\u2013"},
      // Several bytes each: kept whole, told apart by all of them.
      {{"温度センサー", "センサー温"}, "温度センサー"},
      {{"\u00e9\u00e8\u00e9"}, "\u00e9\u00e8"},
      {{"\U0001F321x\U0001F321"}, "\U0001F321x"},
  };
  for (const auto& [texts, sample] : cases) {
    EXPECT_EQ(distinctCharacters(texts), sample) << ::testing::PrintToString(texts);
  }
}

TEST(DistinctCharactersTest, LeavesOutBytesThatBeginNoCharacter) {
  const struct {
    std::string text;
    std::string sample;
  } cases[] = {
      {"a\x80"
       "b",
       "ab"},                      // a continuation byte alone
      {"a\xc3", "a"},              // cut short at the end
      {"\xc3(x", "(x"},            // a lead byte without its continuation
      {"\xc0\xafz", "z"},          // an overlong "/"
      {"\xe0\x80\xafz", "z"},      // overlong in three bytes
      {"\xed\xa0\x80z", "z"},      // a surrogate
      {"\xf4\x90\x80\x80z", "z"},  // beyond U+10FFFF
  };
  for (const auto& [text, sample] : cases) {
    EXPECT_EQ(distinctCharacters({text}), sample) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vantorel::app::gtk
