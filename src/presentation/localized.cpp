#include "presentation/localized.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "bundle/bundle.hpp"
#include "presentation/message_catalog.hpp"

namespace vantorel::presentation {

namespace {

constexpr std::string_view englishLanguage = "en";

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

// "de_DE.UTF-8@euro" → "de_DE": the codeset and modifier choose no other texts.
std::string languageOf(std::string_view locale) {
  return std::string(locale.substr(0, locale.find_first_of(".@")));
}

bool isPosixLocale(std::string_view locale) {
  const std::string language = languageOf(locale);
  return language.empty() || language == "C" || language == "POSIX";
}

bool hasCatalogFolder(const std::filesystem::path& localeDirectory, const std::string& language) {
  std::error_code error;
  return std::filesystem::is_directory(localeDirectory / language / "LC_MESSAGES", error);
}

}  // namespace

// The tables of one language, each read from <language>/LC_MESSAGES/<table>.mo, or, for
// a language with a country ("de_AT") that has no such file, from the plain language's
// folder ("de").
class StringTables::Catalogs {
 public:
  Catalogs(const std::filesystem::path& localeDirectory, const std::string& language,
           const std::vector<std::string_view>& tables) {
    const auto underscore = language.find('_');
    for (const std::string_view table : tables) {
      const std::string file = std::string(table) + ".mo";
      std::filesystem::path path = localeDirectory / language / "LC_MESSAGES" / file;
      std::error_code error;
      if (underscore != std::string::npos && !std::filesystem::exists(path, error)) {
        path = localeDirectory / language.substr(0, underscore) / "LC_MESSAGES" / file;
      }
      // A damaged catalog reads like a missing one: its keys fall through to the next
      // table and, in the end, to the key itself, which is all a text lookup can do.
      if (auto catalog = MessageCatalog::read(path)) {
        tables_.emplace_back(std::string(table), std::move(*catalog));
      }
    }
  }

  // The text of `key` in `table`, or absent when the table does not have it.
  std::optional<std::string> find(std::string_view table, std::string_view key) const {
    const auto found = std::find_if(tables_.begin(), tables_.end(),
                                    [table](const auto& entry) { return entry.first == table; });
    if (found == tables_.end()) {
      return std::nullopt;
    }
    if (auto text = found->second.find(key)) {
      return std::string(*text);
    }
    return std::nullopt;
  }

 private:
  std::vector<std::pair<std::string, MessageCatalog>> tables_;
};

StringTables::StringTables(std::filesystem::path localeDirectory)
    : localeDirectory_(std::move(localeDirectory)) {}

StringTables::~StringTables() = default;

std::optional<std::string> StringTables::chosenLanguage(
    const std::vector<std::string>& languages) const {
  for (const std::string& language : languages) {
    if (hasCatalogFolder(localeDirectory_, language)) {
      return language;
    }
    const auto underscore = language.find('_');
    if (underscore != std::string::npos) {
      const std::string plain = language.substr(0, underscore);
      if (hasCatalogFolder(localeDirectory_, plain)) {
        return plain;
      }
    }
  }
  // Like a bundle's development region: the texts a user gets when none of theirs exist.
  if (hasCatalogFolder(localeDirectory_, std::string(englishLanguage))) {
    return std::string(englishLanguage);
  }
  return std::nullopt;
}

const StringTables::Catalogs* StringTables::catalogsFor(const std::string& language) const {
  const std::lock_guard lock(mutex_);
  auto found = catalogs_.find(language);
  if (found == catalogs_.end()) {
    found = catalogs_
                .emplace(language, std::make_unique<Catalogs>(localeDirectory_, language,
                                                              std::vector<std::string_view>{
                                                                  localizableTable, pendingTable}))
                .first;
  }
  return found->second.get();
}

const StringTables::Catalogs* StringTables::englishPending() const {
  std::call_once(englishOnce_, [this] {
    const std::string english(englishLanguage);
    if (hasCatalogFolder(localeDirectory_, english)) {
      english_ = std::make_unique<Catalogs>(localeDirectory_, english,
                                            std::vector<std::string_view>{pendingTable});
    }
  });
  return english_.get();
}

std::string StringTables::localized(std::string_view key,
                                    const std::vector<std::string>& languages) const {
  // The empty key names a catalog's header, not a text.
  if (key.empty()) {
    return {};
  }
  std::string keyText(key);
  if (const std::optional<std::string> language = chosenLanguage(languages)) {
    const Catalogs* catalogs = catalogsFor(*language);
    if (auto text = catalogs->find(localizableTable, keyText)) {
      return *text;
    }
    if (auto text = catalogs->find(pendingTable, keyText)) {
      return *text;
    }
  }
  if (const Catalogs* english = englishPending()) {
    if (auto text = english->find(pendingTable, keyText)) {
      return *text;
    }
  }
  return keyText;
}

std::vector<std::string> preferredLanguages() {
  std::string_view messages = environment("LC_ALL");
  if (messages.empty()) {
    messages = environment("LC_MESSAGES");
  }
  if (messages.empty()) {
    messages = environment("LANG");
  }
  // As with gettext, the C locale means untranslated texts, whatever LANGUAGE says.
  if (isPosixLocale(messages)) {
    return {};
  }
  std::vector<std::string> languages;
  const auto add = [&languages](std::string_view locale) {
    std::string language = languageOf(locale);
    if (!language.empty() && !isPosixLocale(language) &&
        std::find(languages.begin(), languages.end(), language) == languages.end()) {
      languages.push_back(std::move(language));
    }
  };
  std::string_view list = environment("LANGUAGE");
  while (!list.empty()) {
    const auto colon = list.find(':');
    add(list.substr(0, colon));
    if (colon == std::string_view::npos) {
      break;
    }
    list.remove_prefix(colon + 1);
  }
  add(messages);
  return languages;
}

std::string localized(std::string_view key) {
  static const StringTables tables(bundle::mainBundle().resourcePath() / "locale");
  return tables.localized(key, preferredLanguages());
}

}  // namespace vantorel::presentation
