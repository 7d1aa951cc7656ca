/*
 * Checks the texts shown for temperatures and fan speeds: rounding, digit grouping, units and the
 * words for missing values. Some tests pass the locale and format directly, while others set the
 * environment variables and call the functions without a locale, so that the result has to follow
 * the user's settings. Those settings are held by scoped objects that must stay alive across the
 * call under test. The step that puts a string into a format is also tested on its own.
 */
#include "presentation/formatting.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "temporary_folder.hpp"

namespace vantorel::presentation {
namespace {

using vantorel::testing::ScopedEnvironment;

// The locale variables of a test, all others cleared.
struct LocaleEnvironment {
  // A null value stands for an unset variable. LC_ALL and the specific LC_ variables take
  // precedence over LANG, so with them cleared lang alone decides both the language and the number
  // format.
  explicit LocaleEnvironment(const char* lang)
      : language("LANGUAGE", nullptr),
        all("LC_ALL", nullptr),
        numeric("LC_NUMERIC", nullptr),
        messages("LC_MESSAGES", nullptr),
        langVariable("LANG", lang) {}
  ScopedEnvironment language;
  ScopedEnvironment all;
  ScopedEnvironment numeric;
  ScopedEnvironment messages;
  ScopedEnvironment langVariable;
};

TEST(FormatTemperatureTest, WholeDegreesCelsiusInTheLocalesForm) {
  // 44.5 and 45.5 together pin the tie rule: rounding halves up would turn the first into 45, and
  // rounding them down would turn the second into 45.
  const struct {
    const char* locale;
    std::optional<double> celsius;
    const char* expected;
  } cases[] = {
      {"en_US", std::nullopt, "\u2013"},
      {"de_DE", std::nullopt, "\u2013"},
      {"en_US", 45.0, "45\u00B0C"},
      {"en_US", 45.4, "45\u00B0C"},
      {"en_US", 45.6, "46\u00B0C"},
      // Exact halves go to the even neighbour.
      {"en_US", 44.5, "44\u00B0C"},
      {"en_US", 45.5, "46\u00B0C"},
      {"en_US", -3.5, "-4\u00B0C"},
      {"en_US", 1234.0, "1,234\u00B0C"},
      // en_US prefers Fahrenheit; the value stays in Celsius.
      {"en_US", 100.0, "100\u00B0C"},
      {"de_DE", 45.0, "45 \u00B0C"},
      {"de_DE", 22.5, "22 \u00B0C"},
      {"de_DE", 1234.0, "1.234 \u00B0C"},
      {"de_DE", -7.2, "-7 \u00B0C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + ::testing::PrintToString(c.celsius));
    EXPECT_EQ(formatTemperature(c.celsius, c.locale), c.expected);
  }
}

TEST(FormatFanSpeedsTest, GroupedJoinedAndPutIntoTheFormat) {
  const struct {
    const char* locale;
    std::vector<std::int64_t> rpm;
    const char* format;
    const char* expected;
  } cases[] = {
      {"en_US", {1200}, "%s RPM", "1,200 RPM"},
      {"en_US", {1200, 980}, "%s RPM", "1,200 \u00B7 980 RPM"},
      {"en_US", {0, 999, 20000}, "%s RPM", "0 \u00B7 999 \u00B7 20,000 RPM"},
      {"de_DE", {1200, 2450}, "%s U/min", "1.200 \u00B7 2.450 U/min"},
      {"de_DE", {850}, "%1$s U/min", "850 U/min"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formatFanSpeeds(c.rpm, c.locale, c.format), c.expected);
  }
}

TEST(FansTextTest, DashNoFansOrSpeedsInTheUsersLanguage) {
  // A snapshot without fans is not the same as no snapshot: the first is reported in words, the
  // second as a dash.
  sensors::MacSensors noFans;
  sensors::MacSensors twoFans;
  twoFans.fanRPM = {1200, 2450};
  const struct {
    const char* lang;
    std::optional<sensors::MacSensors> snapshot;
    const char* expected;
  } cases[] = {
      {"en_US.UTF-8", std::nullopt, "\u2013"},
      {"de_DE.UTF-8", std::nullopt, "\u2013"},
      {"en_US.UTF-8", noFans, "No fans"},
      {"de_DE.UTF-8", noFans, "Keine L\u00FCfter"},
      {"en_US.UTF-8", twoFans, "1,200 \u00B7 2,450 RPM"},
      {"de_DE.UTF-8", twoFans, "1.200 \u00B7 2.450 U/min"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.expected);
    // fansText is given no locale here, so both the words and the digit grouping must come from
    // these variables.
    LocaleEnvironment environment(c.lang);
    EXPECT_EQ(fansText(c.snapshot), c.expected);
  }
}

TEST(FormattingTest, FollowsALocaleChangeWhileRunning) {
  // The same values are formatted in both blocks, so a locale remembered from the first would make
  // the second fail.
  std::vector<std::int64_t> rpm{1500};
  {
    LocaleEnvironment environment("en_US.UTF-8");
    EXPECT_EQ(formatTemperature(1234.0), "1,234\u00B0C");
    EXPECT_EQ(formatFanSpeeds(rpm), "1,500 RPM");
  }
  {
    LocaleEnvironment environment("de_DE.UTF-8");
    EXPECT_EQ(formatTemperature(1234.0), "1.234 \u00B0C");
    EXPECT_EQ(formatFanSpeeds(rpm), "1.500 U/min");
  }
}

TEST(CurrentNumberLocaleTest, FromLcAllLcNumericOrLang) {
  // LC_ALL wins over LC_NUMERIC, which wins over LANG. The encoding is dropped, so "de_DE.UTF-8"
  // gives "de_DE", but a modifier is kept as a variant: "de_DE@euro" gives "de_DE_EURO".
  const struct {
    const char* all;
    const char* numeric;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
      {"en_GB.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "en_GB"},
      {nullptr, nullptr, "C", "en_US_POSIX"},
      {nullptr, nullptr, "C.UTF-8", "en_US_POSIX"},
      {nullptr, nullptr, nullptr, "en_US_POSIX"},
      {nullptr, nullptr, "de_DE@euro", "de_DE_EURO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnvironment all("LC_ALL", c.all);
    ScopedEnvironment numeric("LC_NUMERIC", c.numeric);
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(currentNumberLocale(), c.expected);
  }
}

TEST(FormatWithStringTest, PutsTheArgumentInTheOnePlaceholder) {
  // %s, %1$s and %% mean what they mean to printf; anything else passes through as written. A
  // wrong conversion in a translation thus shows up as text instead of reading an argument nobody
  // passed.
  const struct {
    const char* format;
    const char* argument;
    const char* expected;
  } cases[] = {
      {"%s RPM", "1,200", "1,200 RPM"},
      {"Fehler: %1$s", "kaputt", "Fehler: kaputt"},
      {"100%% sure: %s", "yes", "100% sure: yes"},
      {"no placeholder", "x", "no placeholder"},
      // Only one argument exists: no printf conversion ever reads another.
      {"%s and %s", "x", "x and %s"},
      {"%d %n %s", "x", "%d %n x"},
      {"trailing %", "x", "trailing %"},
      // The argument is inserted as it is, never expanded again.
      {"%s", "50%% %s", "50%% %s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatWithString(c.format, c.argument), c.expected);
  }
}

}  // namespace
}  // namespace vantorel::presentation
