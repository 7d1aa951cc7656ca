// The formatting of readings against ICU, whose output the conventions table was taken
// from: every locale ICU has data for, whole numbers and temperatures.
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/uversion.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "presentation/formatting.hpp"
#include "presentation/number_conventions.hpp"

namespace vantorel::presentation {
namespace {

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

class NumberConventionsIcuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (U_ICU_VERSION_MAJOR_NUM != numberConventionsIcuMajorVersion) {
      GTEST_SKIP() << "the table comes from ICU " << numberConventionsIcuMajorVersion
                   << ", this is ICU " << U_ICU_VERSION_MAJOR_NUM
                   << ": regenerate it (target regenerate_number_conventions)";
    }
    // Where ICU has no data for a locale it falls back to the default locale before root;
    // the table goes to root directly.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getRoot(), status);
  }
};

TEST_F(NumberConventionsIcuTest, EveryLocaleFormatsLikeIcu) {
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  std::vector<icu::Locale> locales(available, available + count);
  locales.emplace_back("en_US_POSIX");
  locales.emplace_back("zh_TW");  // known to ICU only as an alias
  locales.emplace_back("xx_YY");  // not known at all: root
  const std::vector<std::int64_t> wholes = {
      0, 1, 7, 999, 1000, 1234, 9999, 10000, 12345, 20000, 123456, 1234567, -1, -1234, INT64_MIN};
  const std::vector<double> temperatures = {-40.5, -7.2, -1.0, -0.4, 0.0,  0.5,   1.0,   1.4,
                                            2.5,   22.5, 44.5, 45.5, 99.9, 100.0, 1234.0};
  int mismatches = 0;
  for (const icu::Locale& locale : locales) {
    const std::string id = locale.getName();
    const auto integers = icu::number::NumberFormatter::withLocale(locale)
                              .grouping(UNUM_GROUPING_AUTO)
                              .precision(icu::number::Precision::integer());
    const auto celsius = icu::number::NumberFormatter::withLocale(locale)
                             .unit(icu::MeasureUnit::getCelsius())
                             .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                             .precision(icu::number::Precision::integer())
                             .roundingMode(UNUM_ROUND_HALFEVEN);
    for (const std::int64_t value : wholes) {
      UErrorCode status = U_ZERO_ERROR;
      const std::string expected = utf8(integers.formatInt(value, status).toString(status));
      const std::int64_t speeds[] = {value};
      const std::string actual = formatFanSpeeds(speeds, id, "%s");
      if (actual != expected && ++mismatches <= 20) {
        ADD_FAILURE() << id << " " << value << ": \"" << actual << "\", ICU \"" << expected << "\"";
      }
    }
    for (const double value : temperatures) {
      UErrorCode status = U_ZERO_ERROR;
      const std::string expected = utf8(celsius.formatDouble(value, status).toString(status));
      const std::string actual = formatTemperature(value, id);
      if (actual != expected && ++mismatches <= 20) {
        ADD_FAILURE() << id << " " << value << " °C: \"" << actual << "\", ICU \"" << expected
                      << "\"";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The locale ids the program makes of the locale variables are ICU's canonical ones.
TEST_F(NumberConventionsIcuTest, PosixNamesBecomeIcusCanonicalIds) {
  for (const char* name : {"de_DE.UTF-8", "de_DE@euro", "sr_RS@latin", "iw_IL.UTF-8", "in_ID",
                           "pt_BR.ISO-8859-1", "zh_TW.UTF-8", "ca_ES.UTF-8@valencia", "en_US"}) {
    SCOPED_TRACE(name);
    std::string posix(name);
    const auto dot = posix.find('.');
    const auto at = posix.find('@');
    // What the old formatting handed ICU: the name without its codeset.
    const std::string withoutCodeset =
        posix.substr(0, dot) + (at == std::string::npos ? "" : posix.substr(at));
    EXPECT_EQ(icuLocaleIdForPosix(name),
              icu::Locale::createCanonical(withoutCodeset.c_str()).getName());
  }
}

}  // namespace
}  // namespace vantorel::presentation
