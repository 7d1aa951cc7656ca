/*
 * Checks how style-sheet text is reduced to the face of a text: a size in rem, a weight and font
 * features. Most tests hand small sheets to faceOfClass and compare the result for class "a"; the
 * last asks windowTextFace and buttonTextFace about the faces in real use. Two outcomes must stay
 * apart: a default TextFace means the rules set nothing special, while nullopt means the face
 * cannot be told from the sheet alone.
 */
#include "app/gtk/text_faces.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/gtk/window_style.hpp"

namespace vantorel::app::gtk {

// GoogleTest finds this through argument-dependent lookup, so it has to stay outside the anonymous
// namespace below. A failed comparison then reads like "1.23rem 600 [tnum 1]".
void PrintTo(const TextFace& face, std::ostream* out) {
  *out << face.rem << "rem " << face.weight << " [" << face.features << ']';
}

namespace {

TEST(TextFacesTest, ReadsTheSizeWeightAndFeaturesOfAClassesRule) {
  const struct {
    const char* rules;
    // Fields a case leaves out must come back at their defaults. Features are expected in one
    // normal form: a bare tag or "on" becomes 1, "off" becomes 0, and entries are joined by ", ".
    TextFace face;
  } cases[] = {
      {".a { font-size: 0.923rem; color: red; }", {.rem = 0.923}},
      {".a { font-weight: 600 }", {.weight = 600}},
      {".a { font-weight: bold; }", {.weight = 700}},
      {".a { font-size: 1.23rem; font-weight: 600; font-feature-settings: \"tnum\"; }",
       {.rem = 1.23, .weight = 600, .features = "tnum 1"}},
      {".a { font-feature-settings: \"tnum\" off, 'ss01' 2, \"liga\" on; }",
       {.features = "tnum 0, ss01 2, liga 1"}},
      {".a { font-feature-settings: normal; }", {}},
      {"/* .a { font-weight: 700; } */ .a { margin: 0; }", {}},
      {".a { font-weight: 300; /* was 600 */ }", {.weight = 300}},
      {".a { font-weight: 6e2; font-size: .5rem; }", {.rem = 0.5, .weight = 600}},
      {".a { font-weight: 600", {}},
  };
  for (const auto& [rules, face] : cases) {
    EXPECT_EQ(faceOfClass(rules, "a"), face) << rules;
  }
}

// What depends on where the text is, or cannot be read, is left to the toolkit.
TEST(TextFacesTest, NamesNoFaceWhereTheSizeOrWeightDependsOnTheParent) {
  // One unusable declaration voids the whole answer: 1.2em gives nullopt although the weight of
  // 600 beside it is readable. In the last sheet the later 80% does the same to an earlier valid
  // rule.
  for (const char* rules : {
           ".a { font-size: 14px; }",
           ".a { font-size: 1.2em; font-weight: 600; }",
           ".a { font-weight: bolder; }",
           ".a { font-weight: 1200; }",
           ".a { font-feature-settings: tnum; }",
           ".a { font-size: rem; }",
           // Not CSS numbers, though C's reader of numbers takes them.
           ".a { font-weight: 0x258; }",
           ".a { font-weight: +600; }",
           ".a { font-weight: 600.0.0; }",
           ".a { font-size: 1e999rem; }",
           ".a { font-size: infrem; }",
           ".a { font-weight: 600; } .a { font-size: 80%; }",
       }) {
    EXPECT_EQ(faceOfClass(rules, "a"), std::nullopt) << rules;
  }
}

TEST(TextFacesTest, AClassGetsWhatItsOwnRulesSetTheLaterOverTheEarlier) {
  const struct {
    const char* rules;
    // No case here expects nullopt: a sheet without a matching rule still yields the default face.
    std::optional<TextFace> face;
  } cases[] = {
      {".a { font-size: 0.923rem; } .b { font-weight: 700; }", TextFace{.rem = 0.923}},
      {".x, .a { font-weight: 600; } .a { font-size: 1.23rem; }",
       TextFace{.rem = 1.23, .weight = 600}},
      {".a { font-weight: 600; } .a { font-weight: normal; }", TextFace{}},
      // Only a selector that is the class itself: not a longer name, not a descendant.
      {".ab { font-weight: 600; } .a > label { font-weight: 700; } .b .a { font-size: 2rem; }",
       TextFace{}},
      {".a { color: red; }", TextFace{}},
  };
  for (const auto& [rules, face] : cases) {
    EXPECT_EQ(faceOfClass(rules, "a"), face) << rules;
  }
}

// The main window's classes in its own style sheet, and what the toolkit draws beside them.
TEST(TextFacesTest, TheMainWindowsTextsHaveTheirStylesFaces) {
  // These values mirror the window's style sheet, so changing a size, weight or feature there
  // means changing it here too.
  const struct {
    const char* cssClass;
    TextFace face;
  } cases[] = {
      {"sensors-status", {.weight = 600}},
      {"sensors-warning", {.rem = 0.923}},
      {"sensors-secondary", {.rem = 0.923}},
      {"sensors-card-title", {.rem = 0.923, .weight = 600}},
      {"sensors-row-label", {}},
      {"sensors-row-value", {.weight = 600, .features = "tnum 1"}},
      {"", {}},
  };
  for (const auto& [cssClass, face] : cases) {
    EXPECT_EQ(windowTextFace(cssClass), face) << cssClass;
  }
  EXPECT_EQ(buttonTextFace(), TextFace{.weight = 700});
}

}  // namespace
}  // namespace vantorel::app::gtk
