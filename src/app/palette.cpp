/*
 * Keeps the window's colours as swatches of 24-bit values and turns them into what drawing code
 * and GTK style sheets take. One selection rule picks the value for an appearance and contrast
 * setting; both the floating-point colour and the style sheet go through it, so they cannot
 * disagree. The contrast calculation stands apart and works on plain values.
 */
#include "app/palette.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantorel::app {

std::uint32_t resolveSwatchValue(Appearance appearance, bool increasedContrast,
                                 const Swatch& swatch) {
  const bool dark = appearance == Appearance::dark;
  const std::uint32_t base = dark ? swatch.dark : swatch.light;
  const std::optional<std::uint32_t>& stronger =
      dark ? swatch.darkHighContrast : swatch.lightHighContrast;
  // A swatch without a stronger variant keeps its base: primaryText in dark stays 0xF9FAFA with
  // increased contrast on.
  return increasedContrast && stronger ? *stronger : base;
}

SrgbColor resolveSwatch(Appearance appearance, bool increasedContrast, const Swatch& swatch) {
  const std::uint32_t value = resolveSwatchValue(appearance, increasedContrast, swatch);
  return SrgbColor{
      static_cast<double>((value >> 16) & 0xFF) / 255.0,
      static_cast<double>((value >> 8) & 0xFF) / 255.0,
      static_cast<double>(value & 0xFF) / 255.0,
      1.0,
  };
}

namespace {

// WCAG's relative luminance of an sRGB colour.
double relativeLuminance(std::uint32_t rgb) {
  const auto linear = [](std::uint32_t component) {
    const double value = static_cast<double>(component & 0xFF) / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  // The shifts leave higher components in place and the lambda masks them off: 0x0E7C86 >> 8 is
  // 0x0E7C, of which 0x7C counts as green.
  return 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
}

}  // namespace

double contrastRatio(std::uint32_t first, std::uint32_t second) {
  const double a = relativeLuminance(first);
  const double b = relativeLuminance(second);
  // The 0.05 keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::string hexColor(std::uint32_t rgb) {
  // Exactly '#', six digits and the terminator; the mask below keeps a value with higher bits set
  // from needing more.
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

const DynamicColor& Palette::windowBackground() {
  static const DynamicColor color("windowBackground", {0xEBF0F0, 0x1A2122, {}, {}});
  return color;
}

const DynamicColor& Palette::cardBackground() {
  static const DynamicColor color("cardBackground", {0xF7FAFA, 0x272F30, {}, {}});
  return color;
}

const DynamicColor& Palette::primaryText() {
  static const DynamicColor color("primaryText", {0x1B2122, 0xF9FAFA, {}, {}});
  return color;
}

const DynamicColor& Palette::secondaryText() {
  static const DynamicColor color("secondaryText", {0x535F60, 0xA1ADAE, 0x3F3F46, 0xC7C7CC});
  return color;
}

const DynamicColor& Palette::divider() {
  static const DynamicColor color("divider", {0xC7CFCF, 0x434D4E, 0xA1A1AA, 0x636366});
  return color;
}

const DynamicColor& Palette::accent() {
  static const DynamicColor color("accent", {0x0E7C86, 0x3CC3CC, 0x0A5E66, 0x7FDDE3});
  return color;
}

const DynamicColor& Palette::onAccent() {
  // With increased contrast accent itself darkens in light and lightens in dark, so these two
  // stand out more without variants.
  static const DynamicColor color("onAccent", {0xFFFFFF, 0x000000, {}, {}});
  return color;
}

const DynamicColor& Palette::warningText() {
  // Stronger with increased contrast: 7:1 against the window in both appearances.
  static const DynamicColor color("warningText", {0xC62828, 0xFF6B6B, 0x9B1C1C, 0xFF9C9C});
  return color;
}

// The pointers refer to function-local statics, so they stay valid after the array is gone.
std::array<const DynamicColor*, 8> Palette::all() {
  return {&windowBackground(), &cardBackground(), &primaryText(), &secondaryText(),
          &divider(),          &accent(),         &onAccent(),    &warningText()};
}

std::string paletteStyleSheet(Appearance appearance, bool increasedContrast) {
  std::string css;
  for (const DynamicColor* color : Palette::all()) {
    css += "@define-color vantorel_";
    css += color->name();
    css += ' ';
    // The value is fixed here, so a change of appearance or contrast needs a new sheet. Dark with
    // increased contrast gives accent as "#7fdde3".
    css += hexColor(color->resolveValue(appearance, increasedContrast));
    css += ";\n";
  }
  return css;
}

}  // namespace vantorel::app
