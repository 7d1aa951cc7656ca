#include "app/palette.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace vantorel::app {
namespace {

TEST(ResolveSwatchTest, PicksTheVariantForAppearanceAndContrast) {
  const Swatch withContrast{0x535F60, 0xA1ADAE, 0x3F3F46, 0xC7C7CC};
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
    SCOPED_TRACE(hexColor(c.expected));
    EXPECT_EQ(resolveSwatchValue(c.appearance, c.contrast, c.swatch), c.expected);
  }
}

TEST(ResolveSwatchTest, ComponentsAreBytesOver255AndOpaque) {
  const SrgbColor color =
      resolveSwatch(Appearance::light, false, Palette::secondaryText().swatch());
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
      {Palette::warningText(), "warningText", {0xC62828, 0xFF6B6B, {}, {}}},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.color.name(), c.name);
    EXPECT_EQ(c.color.swatch(), c.swatch);
    EXPECT_EQ(Palette::all()[index++], &c.color);  // in this order
  }
  EXPECT_EQ(Palette::accent().resolveValue(Appearance::dark, true), 0x7FDDE3u);
  EXPECT_EQ(Palette::primaryText().resolveValue(Appearance::dark, true), 0xF9FAFAu);
}

TEST(PaletteTest, ConcurrentFirstUseSharesOneObject) {
  std::vector<const DynamicColor*> seen(8);
  std::vector<std::thread> threads;
  threads.reserve(seen.size());
  for (auto& slot : seen) {
    threads.emplace_back([&slot] { slot = &Palette::warningText(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(std::set<const DynamicColor*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(PaletteStyleSheetTest, DefinesEveryColourForTheAppearance) {
  EXPECT_EQ(paletteStyleSheet(Appearance::dark, true),
            "@define-color vantorel_windowBackground #1a2122;\n"
            "@define-color vantorel_cardBackground #272f30;\n"
            "@define-color vantorel_primaryText #f9fafa;\n"
            "@define-color vantorel_secondaryText #c7c7cc;\n"
            "@define-color vantorel_divider #636366;\n"
            "@define-color vantorel_accent #7fdde3;\n"
            "@define-color vantorel_onAccent #000000;\n"
            "@define-color vantorel_warningText #ff6b6b;\n");
}

}  // namespace
}  // namespace vantorel::app
