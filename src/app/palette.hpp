#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::app {

// A colour with its variants: each value is 24-bit sRGB as 0xRRGGBB (bits 24-31 zero);
// a high-contrast variant, when present, replaces its base while increased contrast is on.
struct Swatch {
  std::uint32_t light = 0;
  std::uint32_t dark = 0;
  std::optional<std::uint32_t> lightHighContrast;
  std::optional<std::uint32_t> darkHighContrast;

  friend bool operator==(const Swatch&, const Swatch&) = default;
};

// The appearance a colour is drawn for. `other` is one that is neither light nor dark
// (for example an unknown theme); it draws like light.
enum class Appearance { light, dark, other };

// A concrete opaque sRGB colour; components between 0 and 1.
struct SrgbColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  friend bool operator==(const SrgbColor&, const SrgbColor&) = default;
};

// The swatch's value for `appearance`: dark for the dark appearance, light for every other;
// its high-contrast variant instead when `increasedContrast` and that variant exists.
std::uint32_t resolveSwatchValue(Appearance appearance, bool increasedContrast,
                                 const Swatch& swatch);

// The same as a colour: each 8-bit component over 255, alpha 1.
SrgbColor resolveSwatch(Appearance appearance, bool increasedContrast, const Swatch& swatch);

// WCAG 2.1's contrast ratio of two opaque 0xRRGGBB colours, from 1 (the same
// luminance) to 21 (black on white); the order does not matter.
double contrastRatio(std::uint32_t first, std::uint32_t second);

// "#rrggbb" of a 0xRRGGBB value, for style sheets.
std::string hexColor(std::uint32_t rgb);

// One palette colour: a swatch that resolves anew for each appearance it is drawn in.
class DynamicColor {
 public:
  constexpr DynamicColor(std::string_view name, Swatch swatch) : name_(name), swatch_(swatch) {}

  // The palette member's name, e.g. "windowBackground".
  std::string_view name() const { return name_; }
  const Swatch& swatch() const { return swatch_; }
  SrgbColor resolve(Appearance appearance, bool increasedContrast) const {
    return resolveSwatch(appearance, increasedContrast, swatch_);
  }
  std::uint32_t resolveValue(Appearance appearance, bool increasedContrast) const {
    return resolveSwatchValue(appearance, increasedContrast, swatch_);
  }

 private:
  std::string_view name_;
  Swatch swatch_;
};

// The window's eight colours. Each is created on first use, once, safely under concurrent
// first use, and shared for the life of the process.
struct Palette {
  static const DynamicColor& windowBackground();
  static const DynamicColor& cardBackground();
  static const DynamicColor& primaryText();
  static const DynamicColor& secondaryText();
  static const DynamicColor& divider();
  static const DynamicColor& accent();
  static const DynamicColor& onAccent();
  static const DynamicColor& warningText();

  // All eight in the order above.
  static std::array<const DynamicColor*, 8> all();
};

// GTK style-sheet colour definitions of the whole palette for one appearance:
// "@define-color vantorel_<name> #rrggbb;" per colour, one a line, in palette order.
std::string paletteStyleSheet(Appearance appearance, bool increasedContrast);

}  // namespace vantorel::app
