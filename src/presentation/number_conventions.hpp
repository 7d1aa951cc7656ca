#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::presentation {

// How a locale writes whole numbers and a temperature in degrees Celsius with the short
// unit: what the window needs of the locale's number formatting, and no more.
//
// The rows come from CLDR, as ICU formats with them (see number_conventions_table.cpp):
// a number is written as prefix, digits, suffix; digits are grouped from the right in
// groups of `primaryGroup` and then `secondaryGroup` digits, but only when the number
// has at least `primaryGroup` + `minimumGroupingDigits` digits.
struct NumberConventions {
  std::string_view locale;  // ICU locale id, "de_CH"; "root" for the fallback of all
  // The ten digits 0-9, one after the other in UTF-8; empty for the ASCII digits.
  std::string_view digits;
  std::string_view groupingSeparator;
  int primaryGroup = 3;  // 0: no grouping at all
  int secondaryGroup = 3;
  int minimumGroupingDigits = 1;
  std::string_view positivePrefix;
  std::string_view positiveSuffix;
  std::string_view negativePrefix;
  std::string_view negativeSuffix;
  // The number's place is "{0}": "{0}°C" in English, "{0} °C" in German.
  std::string_view celsiusPattern;
  // For a value that rounds to 1 or -1, where the language words that differently
  // (Turkish: "1 °C" but "7°C"); empty where it is celsiusPattern.
  std::string_view celsiusPatternForOne;
};

// The ICU locale id of a POSIX locale name as the locale variables hold it, canonical as
// ICU makes it: "de_DE.UTF-8" gives "de_DE", "de_DE@euro" "de_DE_EURO", the old language
// codes iw, in and ji become he, id and yi; "C", "POSIX" and the empty name give
// "en_US_POSIX" (English symbols, no grouping).
std::string icuLocaleIdForPosix(std::string_view posixLocale);

// The conventions for an ICU locale id: those of the id itself, else of the id with its
// last part removed, and so on ("de_DE_EURO", "de_DE", "de"), else root's.
const NumberConventions& numberConventionsFor(std::string_view localeId);

// Every row, sorted by locale id; root among them.
std::span<const NumberConventions> numberConventionsTable();

// The major version of the ICU whose output the table was taken from.
extern const int numberConventionsIcuMajorVersion;

// `decimalDigits` (ASCII digits, no sign, no leading zeros but for "0") written with
// `conventions`: grouped, in the locale's digits, between the prefix and suffix of the
// sign.
std::string formatWholeNumber(std::string_view decimalDigits, bool negative,
                              const NumberConventions& conventions);

// `number` put into the locale's Celsius pattern; `isOne`: the number is 1 or -1.
std::string placeInCelsiusPattern(std::string_view number, bool isOne,
                                  const NumberConventions& conventions);

}  // namespace vantorel::presentation
