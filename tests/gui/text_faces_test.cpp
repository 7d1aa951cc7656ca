#include "app/gtk/text_faces.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/gtk/window_style.hpp"

namespace vantorel::app::gtk {

void PrintTo(const TextFace& face, std::ostream* out) {
  *out << face.rem << "rem " << face.weight << " [" << face.features << ']';
}

namespace {

using ::testing::ElementsAre;

TEST(TextFacesTest, ReadsTheFacesARuleAsksFor) {
  const struct {
    const char* rules;
    std::vector<TextFace> faces;
  } cases[] = {
      {".a { font-size: 0.923rem; color: red; }", {{.rem = 0.923}}},
      {".a { font-weight: 600 }", {{.weight = 600}}},
      {".a { font-weight: bold; } .b { font-weight: normal; }", {{.weight = 700}, {}}},
      {".a { font-size: 1.23rem; font-weight: 600; font-feature-settings: \"tnum\"; }",
       {{.rem = 1.23, .weight = 600, .features = "tnum 1"}}},
      {".a { font-feature-settings: \"tnum\" off, 'ss01' 2, \"liga\" on; }",
       {{.features = "tnum 0, ss01 2, liga 1"}}},
      {".a { font-feature-settings: normal; }", {{}}},
      // The same face from two rules is one; rules without a font property name none.
      {".a { font-size: 1rem; } .b { padding: 4px; } .c { font-weight: 400; }", {{}}},
      {"/* .a { font-weight: 700; } */ .b { margin: 0; }", {}},
      {".a { font-weight: 300; /* was 600 */ }", {{.weight = 300}}},
  };
  for (const auto& [rules, faces] : cases) {
    EXPECT_EQ(textFacesOf(rules), faces) << rules;
  }
}

// What depends on where the rule applies, or cannot be read, is left to the toolkit.
TEST(TextFacesTest, NamesNoFaceWhereTheSizeOrWeightDependsOnTheParent) {
  for (const char* rules : {
           ".a { font-size: 14px; }",
           ".a { font-size: 1.2em; font-weight: 600; }",
           ".a { font-weight: bolder; }",
           ".a { font-weight: 1200; }",
           ".a { font-feature-settings: tnum; }",
           ".a { font-size: rem; }",
           ".a { font-weight: 600",
       }) {
    EXPECT_THAT(textFacesOf(rules), ::testing::IsEmpty()) << rules;
  }
}

// The main window's own rules and what the toolkit draws beside them: each face once.
TEST(TextFacesTest, TheMainWindowDrawsInItsStylesFacesAndTheToolkitsOwn) {
  EXPECT_THAT(windowTextFaces(),
              ElementsAre(TextFace{.weight = 600}, TextFace{.rem = 0.923},
                          TextFace{.rem = 0.923, .weight = 600}, TextFace{},
                          TextFace{.weight = 600, .features = "tnum 1"}, TextFace{.weight = 700}));
}

}  // namespace
}  // namespace vantorel::app::gtk
