#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::gui_testing {

// An opaque picture, 0xRRGGBB per pixel, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// Writes `image` as a PNG; returns why not on failure.
std::optional<std::string> savePng(const Image& image, const std::filesystem::path& path);

// A run of equal pixels down one column.
struct ColorRun {
  int top = 0;
  int length = 0;
  std::uint32_t color = 0;
};

// The column `x` from top to bottom as runs of one colour each.
std::vector<ColorRun> columnRuns(const Image& image, int x);

// How many pixels of `image` have exactly `color`.
std::size_t countColor(const Image& image, std::uint32_t color);

// "#rrggbb", for messages.
std::string colorText(std::uint32_t color);

}  // namespace vantorel::gui_testing
