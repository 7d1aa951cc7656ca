/*
 * Writes whole numbers and Celsius temperatures by the conventions of a locale. A POSIX locale
 * name becomes an ICU-style id, the id selects a row of numberConventionsTable(), and that row's
 * digits, grouping, signs and patterns are applied to ASCII digits from the caller. The lookup
 * returns a reference to the row itself, so the table's rows must outlive its use.
 */
#include "presentation/number_conventions.hpp"

#include <algorithm>
#include <cctype>

namespace vantorel::presentation {

std::string icuLocaleIdForPosix(std::string_view posixLocale) {
  const std::string_view name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") {
    return "en_US_POSIX";
  }
  std::string id(name);
  const std::string_view language = name.substr(0, name.find('_'));
  constexpr std::pair<std::string_view, std::string_view> oldCodes[] = {
      {"iw", "he"}, {"in", "id"}, {"ji", "yi"}};
  for (const auto& [old, current] : oldCodes) {
    if (language == old) {
      // Only the language is replaced, so "iw_IL" becomes "he_IL". The language is a view of the
      // caller's text, which this change to the id leaves alone.
      id.replace(0, old.size(), current);
    }
  }
  // The modifier becomes a last part in capitals: "sr_RS.UTF-8@latin" gives "sr_RS_LATIN". A bare
  // "@" at the end adds nothing.
  const auto at = posixLocale.find('@');
  if (at != std::string_view::npos && at + 1 < posixLocale.size()) {
    id += '_';
    for (const char c : posixLocale.substr(at + 1)) {
      id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return id;
}

const NumberConventions& numberConventionsFor(std::string_view localeId) {
  const auto table = numberConventionsTable();
  const auto find = [&table](std::string_view id) -> const NumberConventions* {
    // The binary search needs the rows sorted by locale. It finds the first row not less than the
    // id, which may be another locale's, hence the test for equality after it.
    const auto found = std::lower_bound(
        table.begin(), table.end(), id,
        [](const NumberConventions& row, std::string_view wanted) { return row.locale < wanted; });
    return found != table.end() && found->locale == id ? &*found : nullptr;
  };
  std::string_view id = localeId;
  // Drops one part at a time from the end: "sr_RS_LATIN", then "sr_RS", then "sr".
  while (!id.empty()) {
    if (const NumberConventions* row = find(id)) {
      return *row;
    }
    const auto underscore = id.rfind('_');
    id = underscore == std::string_view::npos ? std::string_view{} : id.substr(0, underscore);
  }
  // The table must have a "root" row, since the result is dereferenced without a test.
  return *find("root");
}

std::string formatWholeNumber(std::string_view decimalDigits, bool negative,
                              const NumberConventions& conventions) {
  const auto digitCount = static_cast<int>(decimalDigits.size());
  // With a primary group of 3 and a minimum of 2, "1234" stays whole (4 is less than 5) while
  // "12345" is grouped.
  const bool grouped = conventions.primaryGroup > 0 &&
                       digitCount >= conventions.primaryGroup + conventions.minimumGroupingDigits;
  // Digits are the same length in UTF-8 within one numbering system.
  const std::size_t digitWidth = conventions.digits.empty() ? 0 : conventions.digits.size() / 10;
  std::string out(negative ? conventions.negativePrefix : conventions.positivePrefix);
  for (int index = 0; index < digitCount; ++index) {
    const char digit = decimalDigits[static_cast<std::size_t>(index)];
    if (digitWidth == 0 || digit < '0' || digit > '9') {
      out += digit;
    } else {
      out +=
          conventions.digits.substr(static_cast<std::size_t>(digit - '0') * digitWidth, digitWidth);
    }
    // Digits still to come after this one decide whether a separator follows it.
    const int remaining = digitCount - index - 1;
    if (grouped && remaining > 0) {
      const int primary = conventions.primaryGroup;
      const int secondary = conventions.secondaryGroup > 0 ? conventions.secondaryGroup : primary;
      // The primary group is the one at the right end, and secondary groups repeat to its left.
      // With 3 and 2, "1234567" gets separators where 5 and 3 digits remain: "12,34,567" if the
      // separator is a comma.
      if (remaining == primary || (remaining > primary && (remaining - primary) % secondary == 0)) {
        out += conventions.groupingSeparator;
      }
    }
  }
  out += negative ? conventions.negativeSuffix : conventions.positiveSuffix;
  return out;
}

std::string placeInCelsiusPattern(std::string_view number, bool isOne,
                                  const NumberConventions& conventions) {
  // An empty pattern for one means the locale makes no difference, and the general pattern serves.
  const std::string_view pattern = isOne && !conventions.celsiusPatternForOne.empty()
                                       ? conventions.celsiusPatternForOne
                                       : conventions.celsiusPattern;
  const auto at = pattern.find("{0}");
  if (at == std::string_view::npos) {
    return std::string(number);
  }
  std::string out(pattern.substr(0, at));
  out += number;
  // Skips the three characters of "{0}"; text on both sides of it is kept, so the unit may stand
  // before or after the number.
  out += pattern.substr(at + 3);
  return out;
}

}  // namespace vantorel::presentation
