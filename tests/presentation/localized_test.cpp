#include "presentation/localized.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "presentation/text_keys.hpp"
#include "temporary_folder.hpp"

namespace vantorel::presentation {
namespace {

using vantorel::testing::ScopedEnvironment;
using vantorel::testing::TemporaryFolder;

// Compiled from fixtures/strings: German Localizable and Pending, English Localizable
// and Pending, each with keys placed to tell the tables apart.
const std::filesystem::path fixtureLocale = VANTOREL_PRESENTATION_TEST_LOCALE;
const std::filesystem::path bundleLocale =
    std::filesystem::path(VANTOREL_BUILD_SHARE_DIR) / "locale";

using Languages = std::vector<std::string>;

TEST(StringTablesTest, LookupOrder) {
  const struct {
    const char* key;
    Languages languages;
    const char* expected;
  } cases[] = {
      {"t.both", {"de"}, "DE Localizable both"},       // Localizable before Pending
      {"t.same", {"de"}, "t.same"},                    // a text equal to its key is found
      {"t.dePending", {"de"}, "DE Pending"},           // the user's Pending before English
      {"t.enPending", {"de"}, "EN Pending"},           // English Pending for everyone
      {"t.enLocalizable", {"de"}, "t.enLocalizable"},  // no English Localizable for others
      {"t.none", {"de"}, "t.none"},                    // no table: the key itself
      {"sensors.close", {"de"}, "sensors.close"},
      {"t.enLocalizable", {"en"}, "EN Localizable"},
      {"t.dePending", {"en"}, "EN dePending"},
      // A language the bundle lacks gets the development language's tables.
      {"t.enLocalizable", {"fr"}, "EN Localizable"},
      {"t.enLocalizable", {}, "EN Localizable"},
      // A country matches its plain language; the first language the bundle has wins.
      {"t.both", {"de_AT"}, "DE Localizable both"},
      {"t.both", {"fr", "de_CH", "en"}, "DE Localizable both"},
      {"t.enLocalizable", {"en_GB", "de"}, "EN Localizable"},
  };
  const StringTables tables(fixtureLocale);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " for " + ::testing::PrintToString(c.languages));
    EXPECT_EQ(tables.localized(c.key, c.languages), c.expected);
  }
}

// The empty message id is a catalog's header; it must not leak out as a text.
TEST(StringTablesTest, TheEmptyKeyStaysEmpty) {
  const StringTables tables(fixtureLocale);
  EXPECT_EQ(tables.localized("", {"de"}), "");
}

TEST(StringTablesTest, WithoutEnglishTheLookupStillWorks) {
  TemporaryFolder bundle;
  std::filesystem::copy(fixtureLocale / "de", bundle.path() / "de",
                        std::filesystem::copy_options::recursive);
  const StringTables tables(bundle.path());

  EXPECT_EQ(tables.localized("t.dePending", {"de"}), "DE Pending");
  EXPECT_EQ(tables.localized("t.enPending", {"de"}), "t.enPending");
  // Neither the user's language nor English: no tables at all.
  EXPECT_EQ(tables.localized("t.both", {"fr"}), "t.both");
  EXPECT_EQ(tables.chosenLanguage({"fr"}), std::nullopt);
}

TEST(StringTablesTest, TheEnglishFolderIsLookedForOnce) {
  TemporaryFolder bundle;
  std::filesystem::copy(fixtureLocale / "de", bundle.path() / "de",
                        std::filesystem::copy_options::recursive);
  const StringTables tables(bundle.path());
  ASSERT_EQ(tables.localized("t.enPending", {"de"}), "t.enPending");

  std::filesystem::copy(fixtureLocale / "en", bundle.path() / "en",
                        std::filesystem::copy_options::recursive);

  EXPECT_EQ(tables.localized("t.enPending", {"de"}), "t.enPending");
  EXPECT_EQ(StringTables(bundle.path()).localized("t.enPending", {"de"}), "EN Pending");
}

TEST(StringTablesTest, ConcurrentFirstUseGivesEveryoneTheSameAnswers) {
  const StringTables tables(fixtureLocale);
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&tables, &results, i] {
      results[i] = tables.localized(i % 2 == 0 ? "t.enPending" : "t.both", {"de"});
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i % 2 == 0 ? "EN Pending" : "DE Localizable both");
  }
}

// A damaged catalog must not take the program down; its keys read as missing.
TEST(StringTablesTest, ADamagedCatalogReadsAsMissing) {
  TemporaryFolder bundle;
  bundle.write("de/LC_MESSAGES/Localizable.mo", "\xde\x12\x04\x95 not really a catalog");
  std::filesystem::copy(fixtureLocale / "en", bundle.path() / "en",
                        std::filesystem::copy_options::recursive);
  const StringTables tables(bundle.path());
  EXPECT_EQ(tables.localized("t.both", {"de"}), "t.both");
  EXPECT_EQ(tables.localized("t.enPending", {"de"}), "EN Pending");
}

TEST(PreferredLanguagesTest, ComesFromTheUsualVariables) {
  const struct {
    const char* language;
    const char* all;
    const char* messages;
    const char* lang;
    Languages expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de_DE"}},
      {nullptr, nullptr, "de_AT.UTF-8", "en_US.UTF-8", {"de_AT"}},
      {nullptr, "fr_FR.UTF-8", "de_AT.UTF-8", "en_US.UTF-8", {"fr_FR"}},
      {"de:fr", nullptr, nullptr, "en_US.UTF-8", {"de", "fr", "en_US"}},
      {"de_DE:de", nullptr, nullptr, "de_DE.UTF-8", {"de_DE", "de"}},
      {nullptr, nullptr, nullptr, "sr_RS@latin", {"sr_RS"}},
      // As gettext does: the C locale means no translation, LANGUAGE or not.
      {"de", nullptr, nullptr, "C", {}},
      {"de", "C.UTF-8", nullptr, "de_DE.UTF-8", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
      {"::", nullptr, nullptr, "POSIX", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.expected));
    ScopedEnvironment language("LANGUAGE", c.language);
    ScopedEnvironment all("LC_ALL", c.all);
    ScopedEnvironment messages("LC_MESSAGES", c.messages);
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(preferredLanguages(), c.expected);
  }
}

// The shipped catalogs: every key the window uses has an English and a German text.
TEST(ShippedCatalogsTest, EveryKeyHasEnglishAndGermanTexts) {
  const StringTables tables(bundleLocale);
  std::set<std::string> germanDiffers;
  for (const std::string_view key : text_keys::all) {
    SCOPED_TRACE(key);
    const std::string english = tables.localized(key, {"en"});
    const std::string german = tables.localized(key, {"de"});
    EXPECT_NE(english, key);
    EXPECT_NE(german, key);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(german.empty());
    if (english != german) {
      germanDiffers.insert(std::string(key));
    }
  }
  EXPECT_TRUE(germanDiffers.contains("sensors.noFans"));
}

TEST(ShippedCatalogsTest, KeyListMatchesTheCode) {
  std::ifstream keysFile(std::filesystem::path(VANTOREL_SOURCE_DIR) / "po/keys.txt");
  ASSERT_TRUE(keysFile);
  std::vector<std::string> listed;
  for (std::string line; std::getline(keysFile, line);) {
    line = line.substr(0, line.find('#'));
    if (const auto end = line.find(' '); end != std::string::npos) {
      line.resize(end);
    }
    if (!line.empty()) {
      listed.push_back(line);
    }
  }
  EXPECT_EQ(listed, std::vector<std::string>(text_keys::all.begin(), text_keys::all.end()));
}

TEST(LocalizedTest, UsesTheRunningProgramsBundleAndTheUsersLanguage) {
  ScopedEnvironment language("LANGUAGE", nullptr);
  ScopedEnvironment all("LC_ALL", nullptr);
  ScopedEnvironment messages("LC_MESSAGES", nullptr);
  {
    ScopedEnvironment lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(localized("sensors.window"), "Vantorel Sensoren");
    EXPECT_EQ(localized("sensors.no.such.key"), "sensors.no.such.key");
  }
  {
    ScopedEnvironment lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(localized("sensors.window"), "Vantorel Sensors");
  }
  {
    ScopedEnvironment lang("LANG", "ko_KR.UTF-8");  // no Korean texts: English
    EXPECT_EQ(localized("sensors.close"), "Quit");
  }
}

}  // namespace
}  // namespace vantorel::presentation
