#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gtk/text_faces.hpp"
#include "app/gtk/thermometer_symbol.hpp"
#include "app/gtk/window_style.hpp"
#include "app/observers.hpp"
#include "app/sensors_model.hpp"

namespace vantorel::app {

// What the window's buttons do beyond the model: quit the application, and open the
// desktop's settings where the user approves background programs.
struct SensorsWindowActions {
  std::function<void()> quit;
  std::function<void()> openLoginItems;
  // Whether there are such settings to open; the approval button is inactive otherwise.
  bool canOpenLoginItems = true;
};

// The content of the main window: the agent's status beside the thermometer tile, a
// notice when the agent waits for approval or the program is not installed, the card with
// the six readings, the agent switch, the last registration failure, the remove and close
// buttons, and on request the removal instructions. 380 px wide, as tall as its content.
//
// It keeps no copy of the model's data: it renders the model again whenever the model
// reports a changed field or the removal instructions are toggled. Every text comes from
// `localized`, every colour from the palette through the window style sheet.
class SensorsWindow : public Gtk::Box {
 public:
  SensorsWindow(std::shared_ptr<SensorsModel> model, SensorsWindowActions actions);
  ~SensorsWindow() override;

  SensorsWindow(const SensorsWindow&) = delete;
  SensorsWindow& operator=(const SensorsWindow&) = delete;

  // Whether the removal instructions are shown; starts false, flipped by the remove button.
  bool showsRemoval() const { return showsRemoval_; }

  // The appearance the window's colours are resolved for at the moment.
  const gtk::AppearanceState& appearance() const { return style_.applied(); }

 private:
  struct ReadingRow {
    Gtk::Box* row = nullptr;
    Gtk::Label* label = nullptr;
    Gtk::Label* value = nullptr;
    // What the row last told assistive technologies, so that an unchanged reading
    // is not announced again on every poll.
    std::string spoken;
  };

  void build();
  Gtk::Box& buildHeader();
  Gtk::Box& buildApprovalNotice();
  Gtk::Box& buildReadingsCard();
  Gtk::Box& buildAgentSwitch();
  Gtk::Box& buildButtonRow();
  void render();
  void renderSwitch();
  bool onSwitchStateSet(bool state);
  void onRemoveClicked();

  std::shared_ptr<SensorsModel> model_;
  SensorsWindowActions actions_;
  gtk::WindowStyle style_;
  bool showsRemoval_ = false;
  // Set while render() moves the switch, so that the move is not taken for the user's.
  bool rendering_ = false;
  // Set while GTK runs the switch's state-set handler: GTK settles the switch's state
  // after the handler returns, so the switch is put back to the model's state only then.
  bool inSwitchHandler_ = false;
  // Whether screen readers were last told that the removal steps are shown.
  std::optional<bool> toldRemoval_;

  Gtk::Label* status_ = nullptr;
  Gtk::Box* approvalNotice_ = nullptr;
  Gtk::Label* approvalText_ = nullptr;
  Gtk::Button* openLoginItems_ = nullptr;
  Gtk::Label* notInstalled_ = nullptr;
  Gtk::Label* readingsTitle_ = nullptr;
  Gtk::Box* readingsList_ = nullptr;
  std::array<ReadingRow, 6> rows_{};
  Gtk::Label* switchLabel_ = nullptr;
  Gtk::Switch* agentSwitch_ = nullptr;
  Gtk::Label* failure_ = nullptr;
  Gtk::Button* remove_ = nullptr;
  Gtk::Button* close_ = nullptr;
  Gtk::Label* removal_ = nullptr;

  Subscription subscription_;
};

// Every text the window can show, in the user's language, with the face it is shown in:
// its localized texts, and readings with every digit, the units, the separators and the
// en dash. Errors reported by the service manager are the one thing left out.
std::vector<gtk::FaceTexts> sensorsWindowTexts();

}  // namespace vantorel::app
