// Writes src/presentation/number_conventions_table.cpp: for every locale ICU has data for,
// how it writes whole numbers and a short-unit Celsius temperature, derived from ICU's own
// output and checked against it before anything is written.
//
//   generate_number_conventions [/usr/share/i18n/SUPPORTED] > number_conventions_table.cpp
//
// Besides ICU's own locales, the locale names glibc supports (the SUPPORTED list, one
// "name charset" a line) are looked at under the id the program makes of them, so that
// a name ICU knows only as an alias ("zh_TW") gets a row where its parent's would be wrong.
//
// Exits 1, saying which locale and value, when the conventions cannot reproduce ICU for
// some locale; the table is then not to be trusted.
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/uversion.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "presentation/number_conventions.hpp"

namespace vantorel::presentation {
// The runtime looks rows up in the generated table; here nothing does.
std::span<const NumberConventions> numberConventionsTable() {
  return {};
}
}  // namespace vantorel::presentation

namespace {

using vantorel::presentation::NumberConventions;

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string formatInteger(const icu::Locale& locale, long long value) {
  UErrorCode status = U_ZERO_ERROR;
  const auto text = icu::number::NumberFormatter::withLocale(locale)
                        .grouping(UNUM_GROUPING_AUTO)
                        .precision(icu::number::Precision::integer())
                        .formatInt(value, status)
                        .toString(status);
  if (U_FAILURE(status)) {
    std::cerr << "ICU cannot format " << value << " for " << locale.getName() << '\n';
    std::exit(1);
  }
  return utf8(text);
}

std::string formatCelsius(const icu::Locale& locale, double value) {
  UErrorCode status = U_ZERO_ERROR;
  const auto text = icu::number::NumberFormatter::withLocale(locale)
                        .unit(icu::MeasureUnit::getCelsius())
                        .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                        .precision(icu::number::Precision::integer())
                        .roundingMode(UNUM_ROUND_HALFEVEN)
                        .formatDouble(value, status)
                        .toString(status);
  if (U_FAILURE(status)) {
    std::cerr << "ICU cannot format " << value << " °C for " << locale.getName() << '\n';
    std::exit(1);
  }
  return utf8(text);
}

std::string digitsOnly(const icu::Locale& locale, int digit) {
  UErrorCode status = U_ZERO_ERROR;
  const auto text = icu::number::NumberFormatter::withLocale(locale)
                        .grouping(UNUM_GROUPING_OFF)
                        .formatInt(digit, status)
                        .toString(status);
  return utf8(text);
}

struct Row {
  std::string locale;
  std::string digits;
  std::string separator;
  int primary = 0;
  int secondary = 0;
  int minimum = 1;
  std::string positivePrefix, positiveSuffix, negativePrefix, negativeSuffix;
  std::string celsius;
  std::string celsiusOne;

  NumberConventions view() const {
    return {locale,         digits,         separator,      primary,        secondary, minimum,
            positivePrefix, positiveSuffix, negativePrefix, negativeSuffix, celsius,   celsiusOne};
  }
  bool sameConventions(const Row& other) const {
    return digits == other.digits && separator == other.separator && primary == other.primary &&
           secondary == other.secondary && minimum == other.minimum &&
           positivePrefix == other.positivePrefix && positiveSuffix == other.positiveSuffix &&
           negativePrefix == other.negativePrefix && negativeSuffix == other.negativeSuffix &&
           celsius == other.celsius && celsiusOne == other.celsiusOne;
  }
};

// Splits `text` around the one occurrence of `number`.
bool splitAround(const std::string& text, const std::string& number, std::string& before,
                 std::string& after) {
  const auto at = text.find(number);
  if (at == std::string::npos || text.find(number, at + 1) != std::string::npos) {
    return false;
  }
  before = text.substr(0, at);
  after = text.substr(at + number.size());
  return true;
}

std::string localDigit(const Row& row, int digit) {
  if (row.digits.empty()) {
    return std::string(1, static_cast<char>('0' + digit));
  }
  const std::size_t width = row.digits.size() / 10;
  return row.digits.substr(static_cast<std::size_t>(digit) * width, width);
}

[[noreturn]] void fail(const std::string& locale, const std::string& what) {
  std::cerr << locale << ": " << what << '\n';
  std::exit(1);
}

Row derive(const icu::Locale& locale, const std::string& id) {
  Row row;
  row.locale = id;
  std::vector<std::string> digits;
  bool ascii = true;
  for (int digit = 0; digit < 10; ++digit) {
    digits.push_back(digitsOnly(locale, digit));
    ascii = ascii && digits.back() == std::string(1, static_cast<char>('0' + digit));
  }
  if (!ascii) {
    for (const auto& digit : digits) {
      if (digit.size() != digits[0].size()) {
        fail(id, "digits of different lengths");
      }
      row.digits += digit;
    }
  }
  // Prefix and suffix around the digits, for each sign.
  if (!splitAround(formatInteger(locale, 5), localDigit(row, 5), row.positivePrefix,
                   row.positiveSuffix) ||
      !splitAround(formatInteger(locale, -5), localDigit(row, 5), row.negativePrefix,
                   row.negativeSuffix)) {
    fail(id, "no single digit in 5 or -5");
  }
  // The separator and group sizes from a long number.
  std::string grouped = formatInteger(locale, 1234567890123LL);
  grouped = grouped.substr(row.positivePrefix.size(),
                           grouped.size() - row.positivePrefix.size() - row.positiveSuffix.size());
  std::vector<int> runs;
  std::string separator;
  std::size_t at = 0;
  int run = 0;
  while (at < grouped.size()) {
    bool isDigit = false;
    for (int digit = 0; digit < 10; ++digit) {
      const std::string local = localDigit(row, digit);
      if (grouped.compare(at, local.size(), local) == 0) {
        at += local.size();
        ++run;
        isDigit = true;
        break;
      }
    }
    if (isDigit) {
      continue;
    }
    std::string here;
    while (at < grouped.size()) {
      bool digitNext = false;
      for (int digit = 0; digit < 10 && !digitNext; ++digit) {
        digitNext = grouped.compare(at, localDigit(row, digit).size(), localDigit(row, digit)) == 0;
      }
      if (digitNext) {
        break;
      }
      here += grouped[at++];
    }
    if (!separator.empty() && here != separator) {
      fail(id, "two different separators");
    }
    separator = here;
    runs.push_back(run);
    run = 0;
  }
  runs.push_back(run);
  row.separator = separator;
  if (runs.size() > 1) {
    row.primary = runs.back();
    row.secondary = runs.size() > 2 ? runs[runs.size() - 2] : row.primary;
    // The fewest digits beyond the first group from which numbers are grouped: 1 for
    // most, 2 where "1234" stays whole ("es", "pl"), more in a few.
    long long smallest = 1;
    for (int i = 0; i < row.primary; ++i) {
      smallest *= 10;
    }
    row.minimum = 0;
    for (int extra = 1; extra <= 6 && row.minimum == 0; ++extra, smallest *= 10) {
      if (formatInteger(locale, smallest).find(separator) != std::string::npos) {
        row.minimum = extra;
      }
    }
    if (row.minimum == 0) {
      fail(id, "no grouping below 10^9");
    }
  }
  // The Celsius pattern around the number 7.
  std::string before;
  std::string after;
  const std::string seven = row.positivePrefix + localDigit(row, 7) + row.positiveSuffix;
  if (!splitAround(formatCelsius(locale, 7.0), seven, before, after)) {
    fail(id, "no number in the Celsius text of 7");
  }
  row.celsius = before + "{0}" + after;
  // Turkish, alone in CLDR 42, words one degree differently ("1 °C", "7°C").
  const std::string one = row.positivePrefix + localDigit(row, 1) + row.positiveSuffix;
  if (!splitAround(formatCelsius(locale, 1.0), one, before, after)) {
    fail(id, "no number in the Celsius text of 1");
  }
  if (before + "{0}" + after != row.celsius) {
    row.celsiusOne = before + "{0}" + after;
  }
  return row;
}

// Our formatting with `row`, the same steps as formatting.cpp.
std::string ours(const Row& row, double celsius) {
  const double rounded = std::nearbyint(celsius);
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(rounded));
  const auto view = row.view();
  return vantorel::presentation::placeInCelsiusPattern(
      vantorel::presentation::formatWholeNumber(digits, std::signbit(rounded), view),
      std::fabs(rounded) == 1.0, view);
}

std::string ours(const Row& row, long long value) {
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  return vantorel::presentation::formatWholeNumber(std::to_string(magnitude), value < 0,
                                                   row.view());
}

void check(const icu::Locale& locale, const Row& row) {
  for (const long long value : {0LL,
                                1LL,
                                2LL,
                                3LL,
                                5LL,
                                7LL,
                                10LL,
                                11LL,
                                21LL,
                                42LL,
                                99LL,
                                100LL,
                                101LL,
                                999LL,
                                1000LL,
                                1234LL,
                                9999LL,
                                10000LL,
                                12345LL,
                                20000LL,
                                99999LL,
                                100000LL,
                                123456LL,
                                1000000LL,
                                1234567LL,
                                12345678LL,
                                123456789LL,
                                1234567890LL,
                                -1LL,
                                -5LL,
                                -1234LL,
                                -1234567LL,
                                9223372036854775807LL,
                                -9223372036854775807LL - 1}) {
    if (ours(row, value) != formatInteger(locale, value)) {
      fail(row.locale, std::to_string(value) + ": ours \"" + ours(row, value) + "\", ICU \"" +
                           formatInteger(locale, value) + "\"");
    }
  }
  std::vector<double> values{-40.5, -7.2, -3.5, -1.2, -0.6, -0.4, 0.4,    0.5,      0.6, 1.4,
                             1.5,   2.5,  22.5, 44.5, 45.5, 99.9, 1234.0, 123456.7, 1e20};
  for (int whole = -150; whole <= 1100; ++whole) {
    values.push_back(whole);
  }
  for (const double value : values) {
    if (ours(row, value) != formatCelsius(locale, value)) {
      std::ostringstream what;
      what << value << " °C: ours \"" << ours(row, value) << "\", ICU \""
           << formatCelsius(locale, value) << "\"";
      fail(row.locale, what.str());
    }
  }
}

// A C++ string literal of UTF-8 `text`, with every character outside printable ASCII
// as a universal character name ("\u00B0"), which the compiler writes back as UTF-8.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if (lead == '"' || lead == '\\') {
        out += '\\';
      }
      out += static_cast<char>(lead);
      ++at;
      continue;
    }
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    unsigned int code = lead & (length == 4 ? 0x07U : length == 3 ? 0x0FU : 0x1FU);
    for (int i = 1; i < length; ++i) {
      code = (code << 6U) |
             (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3FU);
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
    out += escape;
    at += static_cast<std::size_t>(length);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  // A locale ICU has no data for falls back to the default locale, then to root; the
  // program's own lookup goes to root, and so must the table.
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale::getRoot(), status);
  std::map<std::string, Row> rows;
  rows.emplace("root", derive(icu::Locale::getRoot(), "root"));
  check(icu::Locale::getRoot(), rows.at("root"));
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  std::vector<icu::Locale> locales(available, available + count);
  locales.emplace_back("en_US_POSIX");
  if (argc > 1) {
    std::ifstream supported(argv[1]);
    std::string line;
    while (std::getline(supported, line)) {
      const std::string name = line.substr(0, line.find(' '));
      if (!name.empty()) {
        locales.emplace_back(vantorel::presentation::icuLocaleIdForPosix(name).c_str());
      }
    }
  }
  for (const auto& locale : locales) {
    const std::string id = locale.getName();
    if (rows.contains(id)) {
      continue;
    }
    Row row = derive(locale, id);
    check(locale, row);
    rows.emplace(id, std::move(row));
  }
  // Only rows that differ from what the lookup would find without them.
  std::vector<const Row*> kept;
  for (const auto& [id, row] : rows) {
    std::string parent = id;
    const Row* inherited = nullptr;
    while (inherited == nullptr && id != "root") {
      const auto underscore = parent.rfind('_');
      parent = underscore == std::string::npos ? "root" : parent.substr(0, underscore);
      if (const auto found = rows.find(parent); found != rows.end()) {
        inherited = &found->second;
      }
    }
    if (inherited == nullptr || !row.sameConventions(*inherited)) {
      kept.push_back(&row);
    }
  }
  std::cout << "// Generated by tools/generate_number_conventions.cpp from ICU " << U_ICU_VERSION
            << " (CLDR data); do not edit by\n"
               "// hand. Rows: locale, digits, grouping separator, primary group, secondary "
               "group, minimum grouping\n"
               "// digits, positive prefix and suffix, negative prefix and suffix, Celsius "
               "pattern, Celsius pattern\n"
               "// for one degree where it differs. A locale without a row takes its parent's.\n"
               "#include \"presentation/number_conventions.hpp\"\n\n"
               "namespace vantorel::presentation {\n\n"
               "// The ICU version the rows were taken from; the parity test compares with it.\n"
               "extern const int numberConventionsIcuMajorVersion = "
            << U_ICU_VERSION_MAJOR_NUM
            << ";\n\n"
               "namespace {\n\n"
               "// clang-format off\n"
               "constexpr NumberConventions rows[] = {\n";
  for (const Row* row : kept) {
    std::cout << "    {" << literal(row->locale) << ", " << literal(row->digits) << ", "
              << literal(row->separator) << ", " << row->primary << ", " << row->secondary << ", "
              << row->minimum << ", " << literal(row->positivePrefix) << ", "
              << literal(row->positiveSuffix) << ", " << literal(row->negativePrefix) << ", "
              << literal(row->negativeSuffix) << ", " << literal(row->celsius) << ", "
              << literal(row->celsiusOne) << "},\n";
  }
  std::cout << "};\n"
               "// clang-format on\n\n"
               "}  // namespace\n\n"
               "std::span<const NumberConventions> numberConventionsTable() {\n"
               "  return rows;\n"
               "}\n\n"
               "}  // namespace vantorel::presentation\n";
  return 0;
}
