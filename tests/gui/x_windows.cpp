/*
 * Inspects and manipulates windows as a separate X client: it lists them, reads their properties
 * and pixels, asks them to close and covers them. Each XDisplay owns one connection, which its
 * constructor marks so that the process-wide error handler can recognise it. A window that
 * vanishes midway therefore shows up as an empty, zero or absent result instead of ending the
 * process. Requests to other programs take effect later, and waitUntil() is there to poll for
 * that.
 */
#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace vantorel::gui_testing {

namespace {

// Gives a value only for a property holding exactly one 32-bit CARDINAL; a missing property or one
// of another type gives nullopt.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  // Xlib hands out format 32 data as an array of unsigned long, even where long has 64 bits, hence
  // the cast below.
  if (format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  XFree(data);
  return value;
}

// Counts the zero bits below a channel mask: 0xFF0000 gives 16, 0xFF gives 0. The test for zero
// keeps an empty mask from looping forever.
int shiftOf(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1U;
    ++shift;
  }
  return shift;
}

// Another program's window may be destroyed between listing it and asking about it, and
// Xlib's default handler ends the process for that. Xlib has one error handler for the
// whole process: errors on an XDisplay's own connection that only say a window or
// drawable has gone are dropped there (the call that met one reports failure as it does
// anyway); everything else goes to the handler that was in place before.
constexpr int ownConnectionMark = 0x76736e;  // extension data no library of Xlib's uses
XErrorHandler previousHandler = nullptr;

bool isOwnConnection(Display* display) {
  XEDataObject object;
  object.display = display;
  return XFindOnExtensionList(XEHeadOfExtensionList(object), ownConnectionMark) != nullptr;
}

// Xlib ignores the returned value; returning at all is what lets the failed call go on and report
// its failure.
int ignoreWindowsThatWentAway(Display* display, XErrorEvent* error) {
  if (isOwnConnection(display) &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    return 0;
  }
  return previousHandler(display, error);
}

void markAsOwn(Display* display) {
  // Installing the handler twice would store it as its own predecessor, and forwarding an error
  // would then recurse without end.
  static std::once_flag installed;
  std::call_once(installed, [] { previousHandler = XSetErrorHandler(ignoreWindowsThatWentAway); });
  // Xlib frees the mark with the connection, with free().
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  auto* mark = static_cast<XExtData*>(std::calloc(1, sizeof(XExtData)));
  if (mark != nullptr) {
    mark->number = ownConnectionMark;
    XEDataObject object;
    object.display = display;
    XAddToExtensionList(XEHeadOfExtensionList(object), mark);
  }
}

}  // namespace

// A failed open leaves display_ null and unmarked, which the destructor accepts; the other methods
// need an open connection.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  if (display_ != nullptr) {
    markAsOwn(display_);
  }
}

XDisplay::~XDisplay() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

// Only direct children of the root window are listed, in XQueryTree's order from bottom to top, so
// the last entry is the topmost.
std::vector<XWindowId> XDisplay::stack() {
  std::vector<XWindowId> result;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  XSync(display_, False);
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return result;
  }
  for (unsigned int index = 0; index < count; ++index) {
    XWindowAttributes attributes;
    // Fails for a window destroyed since the listing, which is then skipped, as are windows that
    // are not viewable.
    if (XGetWindowAttributes(display_, children[index], &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      result.push_back(children[index]);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return result;
}

std::vector<XWindowId> XDisplay::shownWindows(pid_t pid) {
  const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
  std::vector<XWindowId> result;
  for (const XWindowId window : stack()) {
    // An absent property compares unequal to any number, so windows without a process id are left
    // out.
    if (cardinalProperty(display_, window, pidAtom) == static_cast<unsigned long>(pid)) {
      result.push_back(window);
    }
  }
  return result;
}

std::string XDisplay::title(XWindowId window) {
  const Atom nameAtom = XInternAtom(display_, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string result;
  // The length is counted in units of 32 bits, so 1024 reads up to 4096 bytes of title; anything
  // beyond is cut off.
  if (XGetWindowProperty(display_, window, nameAtom, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    result.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return result;
}

std::pair<int, int> XDisplay::size(XWindowId window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) {
    return {0, 0};
  }
  return {attributes.width, attributes.height};
}

SizeHints XDisplay::sizeHints(XWindowId window) {
  XSizeHints hints{};
  long supplied = 0;
  SizeHints result;
  if (XGetWMNormalHints(display_, window, &hints, &supplied) == 0) {
    return result;
  }
  // The flags say which fields the program really set; without its flag, a limit is left as
  // SizeHints initialises it.
  if ((hints.flags & PMinSize) != 0) {
    result.minimum = std::pair{hints.min_width, hints.min_height};
  }
  if ((hints.flags & PMaxSize) != 0) {
    result.maximum = std::pair{hints.max_width, hints.max_height};
  }
  return result;
}

// The X server wants the window viewable and its area on the screen. Otherwise it answers
// BadMatch, which the error handler passes on to the previous one.
Image XDisplay::capture(XWindowId window) {
  const auto [width, height] = size(window);
  Image image;
  XImage* raw = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (raw == nullptr) {
    return image;
  }
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const int redShift = shiftOf(raw->red_mask);
  const int greenShift = shiftOf(raw->green_mask);
  const int blueShift = shiftOf(raw->blue_mask);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The masks tell where each channel sits in the server's format. With red mask 0xFF0000,
      // pixel 0x1A2122 gives red 0x1A, and the three channels are repacked as 0xRRGGBB, row by row
      // from the top.
      const unsigned long pixel = XGetPixel(raw, x, y);
      const auto red = static_cast<std::uint32_t>((pixel & raw->red_mask) >> redShift);
      const auto green = static_cast<std::uint32_t>((pixel & raw->green_mask) >> greenShift);
      const auto blue = static_cast<std::uint32_t>((pixel & raw->blue_mask) >> blueShift);
      image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = (red << 16U) | (green << 8U) | blue;
    }
  }
  XDestroyImage(raw);
  return image;
}

// Coordinates are relative to the window. Fetching one pixel avoids copying the whole window when
// a test polls for a colour.
std::optional<std::uint32_t> XDisplay::pixel(XWindowId window, int x, int y) {
  XImage* raw = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (raw == nullptr) {
    return std::nullopt;
  }
  const unsigned long value = XGetPixel(raw, 0, 0);
  const auto channel = [&](unsigned long mask) {
    return static_cast<std::uint32_t>((value & mask) >> shiftOf(mask));
  };
  const std::uint32_t rgb =
      (channel(raw->red_mask) << 16U) | (channel(raw->green_mask) << 8U) | channel(raw->blue_mask);
  XDestroyImage(raw);
  return rgb;
}

// Sends the message a window manager sends for its close button, so the program decides what to
// do. Nothing here waits for the window to go.
void XDisplay::requestClose(XWindowId window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

XWindowId XDisplay::createCover(int width, int height) {
  XSetWindowAttributes attributes{};
  // Keeps a window manager from placing, framing or restacking the cover, so it stays at the top
  // left corner in the size asked for.
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
  const Window window =
      XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display_, window);
  // The server has handled the mapping by the time the id is returned. The cover is not destroyed
  // here; it goes when this connection closes.
  XSync(display_, False);
  return window;
}

// The probe runs at least once, even with a zero timeout, and once more after the last sleep. The
// wait does not run the GLib main loop, so a probe that depends on this process's own GTK windows
// must run it itself.
bool waitUntil(const std::function<bool()>& probe, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (probe()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vantorel::gui_testing
