/*
 * Types a key chord through the XTEST extension, over an X connection opened and closed within
 * each call.
 */
#include "x_keyboard.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vantorel::gui_testing {

bool typeChord(XWindowId window, const std::vector<std::string>& keysyms) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  bool typed = XTestQueryExtension(display, &event, &error, &major, &minor) != False;
  std::vector<KeyCode> codes;
  for (const auto& name : keysyms) {
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode code = symbol != NoSymbol ? XKeysymToKeycode(display, symbol) : 0;
    // Every name is resolved before any key is pressed, so one unknown key means nothing is typed.
    typed = typed && code != 0;
    codes.push_back(code);
  }
  if (typed) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (const KeyCode code : codes) {
      XTestFakeKeyEvent(display, code, True, CurrentTime);
    }
    // For Control_L and q, q is released first, while Control is still held.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
      XTestFakeKeyEvent(display, *code, False, CurrentTime);
    }
    // Makes the server process the events before the connection closes.
    XSync(display, False);
  }
  XCloseDisplay(display);
  return typed;
}

}  // namespace vantorel::gui_testing
