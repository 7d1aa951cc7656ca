// Looking at other programs' windows while they come and go: a window destroyed between
// being listed and being asked about answers nothing, and the connection carries on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "temporary_folder.hpp"
#include "x_session.hpp"
#include "x_windows.hpp"

// Last: Xlib defines macros (None, Bool) that GoogleTest's headers would trip over.
#include <X11/Xlib.h>

namespace vantorel::gui_testing {
namespace {

TEST(XDisplayTest, AWindowThatWentAwayAnswersNothingAndTheConnectionCarriesOn) {
  const vantorel::testing::TemporaryFolder folder;
  XSession session(folder.path());
  if (session.unavailable()) {
    GTEST_SKIP() << *session.unavailable();
  }
  XDisplay display;
  ASSERT_TRUE(display.isOpen());
  const XWindowId gone = display.createCover(40, 30);
  ASSERT_EQ(display.size(gone), (std::pair{40, 30}));

  // Another client ends it, as a program closing its window would.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, gone);
  XSync(other, False);
  XCloseDisplay(other);

  EXPECT_EQ(display.title(gone), "");
  EXPECT_EQ(display.size(gone), (std::pair{0, 0}));
  EXPECT_EQ(display.sizeHints(gone).minimum, std::nullopt);
  EXPECT_EQ(display.capture(gone).width, 0);
  display.requestClose(gone);

  const XWindowId still = display.createCover(20, 10);
  const auto stack = display.stack();
  EXPECT_EQ(std::count(stack.begin(), stack.end(), gone), 0);
  EXPECT_EQ(std::count(stack.begin(), stack.end(), still), 1);
  EXPECT_EQ(display.size(still), (std::pair{20, 10}));
}

}  // namespace
}  // namespace vantorel::gui_testing
