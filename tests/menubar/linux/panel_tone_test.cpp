/*
 * Compares the panel tone derived from theme names and from colour scheme numbers with small
 * tables, including inputs that give no tone.
 */
#include "menubar/linux/panel_tone.hpp"

#include <gtest/gtest.h>

namespace vantorel::menubar::linux_backend {
namespace {

TEST(PanelToneTest, ReadsTheToneFromTheThemeAndTheColourScheme) {
  const struct {
    const char* theme;
    // An empty theme name gives no tone, while a plain name such as Adwaita counts as light.
    std::optional<PanelTone> tone;
  } themes[] = {{"Adwaita:dark", PanelTone::dark},   {"Adwaita-dark", PanelTone::dark},
                {"Greybird-Dark", PanelTone::dark},  {"Adwaita", PanelTone::light},
                {"Adwaita:light", PanelTone::light}, {"", std::nullopt}};
  for (const auto& c : themes) {
    EXPECT_EQ(toneOfTheme(c.theme), c.tone) << c.theme;
  }
  const struct {
    std::uint32_t scheme;
    std::optional<PanelTone> tone;
  } schemes[] = {{1, PanelTone::dark}, {2, PanelTone::light}, {0, std::nullopt}, {7, std::nullopt}};
  // The scheme is printed on failure to tell the rows apart.
  for (const auto& c : schemes) {
    EXPECT_EQ(toneOfColorScheme(c.scheme), c.tone) << c.scheme;
  }
}

}  // namespace
}  // namespace vantorel::menubar::linux_backend
