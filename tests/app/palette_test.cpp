/*
 * Checks the colour table and how one of up to four stored values is picked for an appearance and
 * contrast setting, then handed on as a packed number, as sRGB components or as style sheet text.
 * Literal values pin the table, while the contrast tests compute ratios from the resolved values,
 * so a changed colour has to satisfy both. The palette's members are shared objects, which is why
 * some checks compare addresses.
 */
#include "app/palette.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace vantorel::app {
namespace {

TEST(ResolveSwatchTest, PicksTheVariantForAppearanceAndContrast) {
  // The order is light, dark, light with contrast, dark with contrast.
  const Swatch withContrast{0x535F60, 0xA1ADAE, 0x3F3F46, 0xC7C7CC};
  // Empty braces leave both stronger variants absent, so asking for dark with contrast falls back
  // to the second value, 0xF9FAFA.
  const Swatch without{0x1B2122, 0xF9FAFA, {}, {}};
  const struct {
    Appearance appearance;
    bool contrast;
    Swatch swatch;
    std::uint32_t expected;
  } cases[] = {
      {Appearance::light, false, withContrast, 0x535F60},
      {Appearance::dark, false, withContrast, 0xA1ADAE},
      {Appearance::light, true, withContrast, 0x3F3F46},
      {Appearance::dark, true, withContrast, 0xC7C7CC},
      {Appearance::other, false, withContrast, 0x535F60},  // neither: drawn like light
      {Appearance::other, true, withContrast, 0x3F3F46},
      {Appearance::dark, true, without, 0xF9FAFA},  // no stronger variant: the base
      {Appearance::light, true, without, 0x1B2122},
  };
  for (const auto& c : cases) {
    // The rows have no names, so the expected colour labels a failure.
    SCOPED_TRACE(hexColor(c.expected));
    EXPECT_EQ(resolveSwatchValue(c.appearance, c.contrast, c.swatch), c.expected);
  }
}

TEST(ResolveSwatchTest, ComponentsAreBytesOver255AndOpaque) {
  const SrgbColor color =
      resolveSwatch(Appearance::light, false, Palette::secondaryText().swatch());
  // The components are the plain bytes over 255, with no gamma step: 0x53 is 83, so red is about
  // 0.325.
  EXPECT_EQ(color, (SrgbColor{0x53 / 255.0, 0x5F / 255.0, 0x60 / 255.0, 1.0}));
  EXPECT_EQ(resolveSwatch(Appearance::dark, false, Palette::onAccent().swatch()),
            (SrgbColor{0, 0, 0, 1}));
  EXPECT_EQ(resolveSwatch(Appearance::light, false, Palette::onAccent().swatch()),
            (SrgbColor{1, 1, 1, 1}));
  for (const DynamicColor* member : Palette::all()) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark, Appearance::other}) {
      for (const bool contrast : {false, true}) {
        EXPECT_EQ(member->resolve(appearance, contrast).alpha, 1.0) << member->name();
      }
    }
  }
}

TEST(PaletteTest, TheEightColours) {
  const struct {
    // A reference, so that the address check below sees the palette's own object and not a copy.
    const DynamicColor& color;
    const char* name;
    Swatch swatch;
  } cases[] = {
      {Palette::windowBackground(), "windowBackground", {0xEBF0F0, 0x1A2122, {}, {}}},
      {Palette::cardBackground(), "cardBackground", {0xF7FAFA, 0x272F30, {}, {}}},
      {Palette::primaryText(), "primaryText", {0x1B2122, 0xF9FAFA, {}, {}}},
      {Palette::secondaryText(), "secondaryText", {0x535F60, 0xA1ADAE, 0x3F3F46, 0xC7C7CC}},
      {Palette::divider(), "divider", {0xC7CFCF, 0x434D4E, 0xA1A1AA, 0x636366}},
      {Palette::accent(), "accent", {0x0E7C86, 0x3CC3CC, 0x0A5E66, 0x7FDDE3}},
      {Palette::onAccent(), "onAccent", {0xFFFFFF, 0x000000, {}, {}}},
      {Palette::warningText(), "warningText", {0xC62828, 0xFF6B6B, 0x9B1C1C, 0xFF9C9C}},
  };
  // Ties each row to its place in Palette::all(), so a member added in the middle needs its row at
  // the same position.
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color.name(), c.name);
    EXPECT_EQ(c.color.swatch(), c.swatch);
    EXPECT_EQ(Palette::all()[index++], &c.color);  // in this order
  }
  // accent has its own dark variant for contrast; primaryText has none and keeps its dark base.
  EXPECT_EQ(Palette::accent().resolveValue(Appearance::dark, true), 0x7FDDE3u);
  EXPECT_EQ(Palette::primaryText().resolveValue(Appearance::dark, true), 0xF9FAFAu);
}

TEST(PaletteTest, ContrastRatioFollowsWcag) {
  // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so black and white give
  // 1.05 / 0.05 = 21. The swapped pair shows that the order of the arguments does not matter.
  EXPECT_DOUBLE_EQ(contrastRatio(0x000000, 0xFFFFFF), 21.0);
  EXPECT_DOUBLE_EQ(contrastRatio(0xFFFFFF, 0x000000), 21.0);
  EXPECT_DOUBLE_EQ(contrastRatio(0x777777, 0x777777), 1.0);
  // WCAG's own example threshold: #767676 on white is just above 4.5:1.
  EXPECT_NEAR(contrastRatio(0x767676, 0xFFFFFF), 4.54, 0.01);
}

// Text 4.5:1 and controls 3:1 against what they are drawn on, in every appearance; with
// increased contrast the warning text gets stronger still.
TEST(PaletteTest, TextAndControlsStandOutInEveryAppearance) {
  // Appearance::other is left out because it resolves like light, as the first test shows.
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    for (const bool increased : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (appearance == Appearance::dark ? "dark" : "light")
                                        << (increased ? " high contrast" : ""));
      // Resolves with the loop's current settings, so that a colour and its background are
      // compared in the same mode.
      const auto value = [&](const DynamicColor& color) {
        return color.resolveValue(appearance, increased);
      };
      const std::uint32_t window = value(Palette::windowBackground());
      const std::uint32_t card = value(Palette::cardBackground());
      EXPECT_GE(contrastRatio(value(Palette::primaryText()), window), 4.5);
      EXPECT_GE(contrastRatio(value(Palette::primaryText()), card), 4.5);
      EXPECT_GE(contrastRatio(value(Palette::secondaryText()), card), 4.5);
      EXPECT_GE(contrastRatio(value(Palette::warningText()), window), increased ? 7.0 : 4.5);
      // The switch's track: secondaryText when off, accent when on; its knob in the
      // card colour on either. The focus ring: accent, on the window and on the card.
      EXPECT_GE(contrastRatio(value(Palette::secondaryText()), window), 3.0);
      EXPECT_GE(contrastRatio(value(Palette::accent()), window), 3.0);
      EXPECT_GE(contrastRatio(card, value(Palette::secondaryText())), 3.0);
      EXPECT_GE(contrastRatio(card, value(Palette::accent())), 3.0);
    }
  }
}

TEST(PaletteTest, ConcurrentFirstUseSharesOneObject) {
  // Sized before the threads start: each one writes through a reference to its own element, which
  // needs no lock, but a resize while they run would leave those references dangling.
  std::vector<const DynamicColor*> seen(8);
  std::vector<std::thread> threads;
  threads.reserve(seen.size());
  for (auto& slot : seen) {
    threads.emplace_back([&slot] { slot = &Palette::warningText(); });
  }
  // The joins must come before the pointers are read, since a running thread may not have written
  // its slot yet.
  for (auto& thread : threads) {
    thread.join();
  }
  // Equal pointers collapse into one set entry; a second instance would make the size 2.
  EXPECT_EQ(std::set<const DynamicColor*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(PaletteStyleSheetTest, DefinesEveryColourForTheAppearance) {
  // This combination shows both paths in one text: divider takes its fourth value, #636366, while
  // windowBackground has none and keeps the dark base, #1a2122. Digits are in lower case and the
  // lines follow the palette's order.
  EXPECT_EQ(paletteStyleSheet(Appearance::dark, true),
            "@define-color vantorel_windowBackground #1a2122;\n"
            "@define-color vantorel_cardBackground #272f30;\n"
            "@define-color vantorel_primaryText #f9fafa;\n"
            "@define-color vantorel_secondaryText #c7c7cc;\n"
            "@define-color vantorel_divider #636366;\n"
            "@define-color vantorel_accent #7fdde3;\n"
            "@define-color vantorel_onAccent #000000;\n"
            "@define-color vantorel_warningText #ff9c9c;\n");
}

}  // namespace
}  // namespace vantorel::app
