/*
 * Checks how the short version text is read out of a property list held in a string. The first
 * test runs a table of small documents through shortVersionString, framed by plist() where they
 * need the XML around them, and compares optionals, so that an empty text and no text stay
 * different results. The second test feeds it the Info.plist from the build tree and expects the
 * project's version.
 */
#include "agent/bundle_info.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::agent {
namespace {

std::string plist(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
         body + "</plist>";
}

TEST(ShortVersionString, OnlyATextValueCounts) {
  struct Case {
    const char* name;
    std::string document;
    std::optional<std::string> expected;
  };
  // An empty string element yields an optional that holds "", which is not std::nullopt. The last
  // case still gets its closing plist tag from plist(), so there the string and dict elements stay
  // open inside a closed frame.
  const std::vector<Case> cases = {
      {"text", plist("<dict><key>CFBundleShortVersionString</key><string>1.4.2</string></dict>"),
       "1.4.2"},
      {"empty text", plist("<dict><key>CFBundleShortVersionString</key><string></string></dict>"),
       ""},
      {"integer", plist("<dict><key>CFBundleShortVersionString</key><integer>3</integer></dict>"),
       std::nullopt},
      {"real", plist("<dict><key>CFBundleShortVersionString</key><real>1.5</real></dict>"),
       std::nullopt},
      {"array",
       plist("<dict><key>CFBundleShortVersionString</key><array><string>1</string></array></dict>"),
       std::nullopt},
      {"key missing", plist("<dict><key>CFBundleVersion</key><string>7</string></dict>"),
       std::nullopt},
      {"not a dictionary", plist("<array><string>1.0</string></array>"), std::nullopt},
      {"not a property list", "version 1.0", std::nullopt},
      {"empty file", "", std::nullopt},
      {"cut short", plist("<dict><key>CFBundleShortVersionString</key><string>1.0"), std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(shortVersionString(testCase.document), testCase.expected);
  }
}

TEST(ShortVersionString, TheBuiltBundleStatesTheProjectVersion) {
  std::ifstream file(std::string(VANTOREL_BUILD_SHARE_DIR) + "/Info.plist", std::ios::binary);
  ASSERT_TRUE(file) << "the build writes share/vantorel-sensors/Info.plist";
  const std::string contents{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
  // std::nullopt compares unequal to the version text, so a file that cannot be parsed fails here
  // too.
  EXPECT_EQ(shortVersionString(contents), VANTOREL_PROJECT_VERSION);
}

}  // namespace
}  // namespace vantorel::agent
