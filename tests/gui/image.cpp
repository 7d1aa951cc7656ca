/*
 * Saves pictures as PNG files and reduces their pixels to runs, counts and text that tests can
 * compare, without changing the image or sharing state.
 */
#include "image.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstdio>

namespace vantorel::gui_testing {

std::optional<std::string> savePng(const Image& image, const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  // RGB24 keeps each pixel in a 32-bit word with the top byte unused, so 0xRRGGBB values are
  // copied as they are.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    // The stride counts bytes and may exceed four times the width, so the row is found before the
    // cast.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      row[x] = image.at(x, y);
    }
  }
  // Cairo must be told of pixels written behind its back.
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return std::string("cannot write ") + path.string() + ": " + cairo_status_to_string(status);
  }
  return std::nullopt;
}

std::vector<ColorRun> columnRuns(const Image& image, int x) {
  std::vector<ColorRun> runs;
  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t color = image.at(x, y);
    // Colours A, A, B give the runs {0, 2, A} and {2, 1, B}.
    if (runs.empty() || runs.back().color != color) {
      runs.push_back({y, 1, color});
    } else {
      ++runs.back().length;
    }
  }
  return runs;
}

std::size_t countColor(const Image& image, std::uint32_t color) {
  return static_cast<std::size_t>(std::count(image.pixels.begin(), image.pixels.end(), color));
}

std::string colorText(std::uint32_t color) {
  char text[8];
  // Eight bytes hold "#", six digits and the terminating zero; the mask keeps it to six.
  std::snprintf(text, sizeof text, "#%06x", color & 0xFFFFFFU);
  return text;
}

}  // namespace vantorel::gui_testing
