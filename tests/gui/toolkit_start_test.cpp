// Opening the display without GTK's default theme, in a process of its own for each case:
// what the toolkit's settings load happens once per process.
#include "app/gtk/toolkit_start.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "image.hpp"
#include "x_session.hpp"

namespace vantorel::app::gtk {
namespace {

using gui_testing::XSession;

// The colour a plain label gets once libadwaita styles the process.
GdkRGBA labelColour() {
  GtkWidget* window = gtk_window_new();
  GtkWidget* label = gtk_label_new("61°C");
  gtk_window_set_child(GTK_WINDOW(window), label);
  GdkRGBA colour{};
  gtk_style_context_get_color(gtk_widget_get_style_context(label), &colour);
  gtk_window_destroy(GTK_WINDOW(window));
  return colour;
}

std::string themeName() {
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  std::string result = name != nullptr ? name : "";
  g_free(name);
  return result;
}

class ToolkitStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (session_.unavailable()) {
      GTEST_SKIP() << *session_.unavailable();
    }
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
  }

  XSession session_{gui_testing::artifactsFolder() / "servers"};
};

TEST_F(ToolkitStartTest, LibadwaitaStylesTheWindowAndTheVariableIsGoneBeforeItStarts) {
  ::unsetenv("GTK_THEME");
  ASSERT_TRUE(openDisplayForLibadwaita());
  EXPECT_EQ(std::getenv("GTK_THEME"), nullptr) << "left for libadwaita and for children";
  adw_init();
  settleToolkitTheme();
  EXPECT_EQ(themeName(), "Adwaita-empty");
  // libadwaita's light foreground, rgba(0, 0, 0, 0.8): its stylesheet is loaded (with the
  // variable still set it would load none, and the label would be plain black).
  const GdkRGBA colour = labelColour();
  EXPECT_FLOAT_EQ(colour.red, 0.0F);
  EXPECT_FLOAT_EQ(colour.green, 0.0F);
  EXPECT_FLOAT_EQ(colour.blue, 0.0F);
  EXPECT_NEAR(colour.alpha, 0.8F, 0.01F);
}

TEST_F(ToolkitStartTest, AThemeTheUserChoseStaysChosen) {
  ::setenv("GTK_THEME", "Adwaita:dark", 1);
  ASSERT_TRUE(openDisplayForLibadwaita());
  ASSERT_NE(std::getenv("GTK_THEME"), nullptr);
  EXPECT_STREQ(std::getenv("GTK_THEME"), "Adwaita:dark");
}

TEST_F(ToolkitStartTest, WithoutADisplayItSaysSoAndLeavesNoVariable) {
  ::unsetenv("GTK_THEME");
  ::setenv("DISPLAY", ":9999", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_FALSE(openDisplayForLibadwaita());
  EXPECT_EQ(std::getenv("GTK_THEME"), nullptr);
}

}  // namespace
}  // namespace vantorel::app::gtk
