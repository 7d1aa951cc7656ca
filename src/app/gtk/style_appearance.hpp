#pragma once

#include <adwaita.h>
#include <sigc++/signal.h>

#include "app/palette.hpp"

namespace vantorel::app::gtk {

// What the palette resolves against: light or dark, and whether the user asked for
// increased contrast.
struct AppearanceState {
  Appearance appearance = Appearance::light;
  bool increasedContrast = false;

  friend bool operator==(const AppearanceState&, const AppearanceState&) = default;
};

// The desktop's appearance as libadwaita's style manager reports it: dark from the
// colour-scheme preference (the settings portal, or GSettings without one), high contrast
// from the accessibility setting. Needs adw_init(). Emits `changed` on the main thread
// whenever either of the two flips.
class StyleAppearance {
 public:
  StyleAppearance();
  ~StyleAppearance();
  StyleAppearance(const StyleAppearance&) = delete;
  StyleAppearance& operator=(const StyleAppearance&) = delete;

  AppearanceState current() const;
  sigc::signal<void()>& changed() { return changed_; }

 private:
  AdwStyleManager* manager_;
  unsigned long darkHandler_ = 0;
  unsigned long contrastHandler_ = 0;
  sigc::signal<void()> changed_;
};

}  // namespace vantorel::app::gtk
