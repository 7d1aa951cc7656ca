#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.hpp"

using Display = struct _XDisplay;

namespace vantorel::gui_testing {

using XWindowId = unsigned long;

// What an X client tells the window manager about its sizes (WM_NORMAL_HINTS).
struct SizeHints {
  std::optional<std::pair<int, int>> minimum;
  std::optional<std::pair<int, int>> maximum;
};

// A connection to the X server, for looking at other programs' windows as a window
// manager would: which are shown, their titles, sizes and pixels, and closing them.
class XDisplay {
 public:
  // Opens $DISPLAY. Check isOpen().
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool isOpen() const { return display_ != nullptr; }

  // The mapped top-level windows whose _NET_WM_PID is `pid`, bottom of the stack first.
  std::vector<XWindowId> shownWindows(pid_t pid);

  // Every mapped top-level window, bottom of the stack first.
  std::vector<XWindowId> stack();

  std::string title(XWindowId window);
  std::pair<int, int> size(XWindowId window);
  SizeHints sizeHints(XWindowId window);

  // The window's pixels as the server shows them.
  Image capture(XWindowId window);

  // One pixel of the window as the server shows it (0xRRGGBB), or nothing when the window
  // is gone. Cheap enough to ask every millisecond, where a whole large window takes a
  // few milliseconds to fetch and convert.
  std::optional<std::uint32_t> pixel(XWindowId window, int x, int y);

  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  void requestClose(XWindowId window);

  // A plain mapped window of our own at the given place, to cover another with.
  XWindowId createCover(int width, int height);

 private:
  Display* display_ = nullptr;
};

// Calls `probe` every 50 ms until it returns true or `timeout` passes; returns its last
// answer.
bool waitUntil(const std::function<bool()>& probe, std::chrono::milliseconds timeout);

}  // namespace vantorel::gui_testing
