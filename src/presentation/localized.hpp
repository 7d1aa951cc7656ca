#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::presentation {

// Name of the regular string table.
inline constexpr std::string_view localizableTable = "Localizable";
// Name of the table consulted after it, with an English fallback.
inline constexpr std::string_view pendingTable = "Pending";

// The display text for `key`, looked up in the main bundle's string tables:
//   1. "Localizable" in the user's language,
//   2. "Pending" in the user's language,
//   3. "Pending" in English,
//   4. otherwise the key itself.
// A translation equal to its key counts as found. Thread-safe.
std::string localized(std::string_view key);

// The user's languages in order of preference, from LANGUAGE (a colon-separated list,
// honoured unless the messages locale is "C" or "POSIX"), LC_ALL, LC_MESSAGES and LANG,
// read at the moment of the call. Codesets and modifiers are dropped: "de_DE.UTF-8" gives
// "de_DE". Empty for the C locale.
std::vector<std::string> preferredLanguages();

// The string tables of one bundle's locale folder (<lang>/LC_MESSAGES/<table>.mo, the
// layout of gettext catalogs). Catalogs are read on first use per language and kept;
// lookups are not cached. Thread-safe.
class StringTables {
 public:
  explicit StringTables(std::filesystem::path localeDirectory);
  ~StringTables();
  StringTables(const StringTables&) = delete;
  StringTables& operator=(const StringTables&) = delete;

  // The lookup described at localized(), for a user who prefers `languages` in that order.
  // The tables used for 1. and 2. are those of the first preferred language the folder
  // has (a language with a country, "de_AT", also matches its plain folder "de"); when it
  // has none of them, those of the development language, English.
  std::string localized(std::string_view key, const std::vector<std::string>& languages) const;

  // The folder whose tables serve a user preferring `languages`; absent when the locale
  // folder has neither any of them nor English.
  std::optional<std::string> chosenLanguage(const std::vector<std::string>& languages) const;

 private:
  class Catalogs;

  const Catalogs* catalogsFor(const std::string& language) const;
  const Catalogs* englishPending() const;

  std::filesystem::path localeDirectory_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::unique_ptr<Catalogs>> catalogs_;
  // Looked for once per instance, on the first lookup that reaches the English fallback.
  mutable std::once_flag englishOnce_;
  mutable std::unique_ptr<Catalogs> english_;
};

}  // namespace vantorel::presentation
