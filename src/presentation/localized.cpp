#include "presentation/localized.hpp"

#include <boost/locale/gnu_gettext.hpp>
#include <boost/locale/message.hpp>

#include <algorithm>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <system_error>

#include "bundle/bundle.hpp"

namespace vantorel::presentation {

namespace {

using MessageFormat = boost::locale::message_format<char>;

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

// The tables of one language: a gettext message facet over its catalogs, held in a locale
// because the facet is reference-counted by it.
class StringTables::Catalogs {
 public:
  Catalogs(const std::filesystem::path& localeDirectory, const std::string& language,
           const std::vector<std::string_view>& tables) {
    boost::locale::gnu_gettext::messages_info info;
    const auto underscore = language.find('_');
    info.language = language.substr(0, underscore);
    if (underscore != std::string::npos) {
      info.country = language.substr(underscore + 1);
    }
    info.encoding = "UTF-8";
    info.paths.push_back(localeDirectory.string());
    for (const std::string_view table : tables) {
      info.domains.emplace_back(std::string(table));
    }
    try {
      MessageFormat* facet = boost::locale::gnu_gettext::create_messages_facet<char>(info);
      if (facet != nullptr) {
        locale_ = std::locale(std::locale::classic(), facet);
        facet_ = facet;
        for (const std::string_view table : tables) {
          domains_.emplace_back(std::string(table), facet->domain(std::string(table)));
        }
      }
    } catch (const std::exception&) {
      // A damaged catalog reads like a missing one: its keys fall through to the next table
      // and, in the end, to the key itself, which is all a text lookup can do.
      facet_ = nullptr;
      domains_.clear();
    }
  }

  // The text of `key` in `table`, or absent when the table does not have it.
  std::optional<std::string> find(std::string_view table, const std::string& key) const {
    if (facet_ == nullptr) {
      return std::nullopt;
    }
    const auto domain = std::find_if(domains_.begin(), domains_.end(),
                                     [table](const auto& entry) { return entry.first == table; });
    if (domain == domains_.end()) {
      return std::nullopt;
    }
    const char* text = facet_->get(domain->second, nullptr, key.c_str());
    if (text == nullptr) {
      return std::nullopt;
    }
    return std::string(text);
  }

 private:
  std::locale locale_;
  const MessageFormat* facet_ = nullptr;
  std::vector<std::pair<std::string, int>> domains_;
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
