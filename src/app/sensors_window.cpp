#include "app/sensors_window.hpp"

#include <glibmm/main.h>
#include <gtkmm/separator.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/gtk/accessible.hpp"
#include "app/gtk/atspi_showing.hpp"
#include "presentation/formatting.hpp"
#include "presentation/localized.hpp"
#include "presentation/reading_rows.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::app {

using presentation::formatWithString;
using presentation::localized;
namespace text_keys = presentation::text_keys;

namespace {

// The whole window is this wide, padding included; everything inside gets 332.
constexpr int contentWidth = 380;
constexpr int childSpacing = 16;
constexpr int headerSpacing = 12;
constexpr int tileSize = 40;
constexpr int symbolSize = 20;
constexpr int noticeSpacing = 6;
// The toolkit's usual gap between the parts of a row.
constexpr int rowSpacing = 8;

// The style classes of the window's texts, each with its font in the window's style sheet.
constexpr std::string_view statusClass = "sensors-status";
constexpr std::string_view warningClass = "sensors-warning";
constexpr std::string_view secondaryClass = "sensors-secondary";
constexpr std::string_view cardTitleClass = "sensors-card-title";
constexpr std::string_view rowLabelClass = "sensors-row-label";
constexpr std::string_view rowValueClass = "sensors-row-value";

std::string text(std::string_view key) {
  return localized(key);
}

// A wrapping label that takes whatever width its parent gives it and grows downwards.
// The window lays out height for width at its fixed width, so the label asks for no width
// of its own: GTK's label would find its widest word by laying the text out with a line
// per word (and search for the narrowest wrapping at a given height), shaping every word
// again on every measure, which made up most of the window's start. A word wider than
// the line breaks between characters instead of widening the window.
class HeightForWidthLabel : public Gtk::Label {
 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      minimum = 0;
      natural = 0;
      minimumBaseline = -1;
      naturalBaseline = -1;
      return;
    }
    Gtk::Label::measure_vfunc(orientation, forSize, minimum, natural, minimumBaseline,
                              naturalBaseline);
  }
};

// A label that wraps inside whatever width its parent gives it.
Gtk::Label& wrappingLabel(std::string_view cssClass, float xalign = 0.0F) {
  auto& label = *Gtk::make_managed<HeightForWidthLabel>();
  label.set_wrap(true);
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_xalign(xalign);
  label.set_halign(Gtk::Align::FILL);
  label.set_hexpand(true);
  label.set_use_markup(false);
  if (!cssClass.empty()) {
    label.add_css_class(Glib::ustring(cssClass.data(), cssClass.size()));
  }
  return label;
}

// A reading: one stop of the keyboard's Tab order by itself (a GtkBox only passes the
// focus on to its children), which screen readers say by its accessible name.
class FocusableRow : public Gtk::Box {
 public:
  FocusableRow()
      : Glib::ObjectBase("VantorelFocusableRow"), Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
    // GtkWidget's own Tab handling (take the focus when it comes by, pass it on after)
    // in place of GtkBox's. gtkmm 4.8 has no focus_vfunc to override, and the class is
    // this type's own.
    GTK_WIDGET_GET_CLASS(gobj())->focus = widgetClass()->focus;
    set_focusable(true);
  }

 protected:
  bool grab_focus_vfunc() override {
    return widgetClass()->grab_focus(GTK_WIDGET(gobj())) != FALSE;
  }

 private:
  static GtkWidgetClass* widgetClass() {
    return static_cast<GtkWidgetClass*>(g_type_class_peek(GTK_TYPE_WIDGET));
  }
};

Gtk::Box& box(Gtk::Orientation orientation, int spacing, std::string_view cssClass = {}) {
  auto& result = *Gtk::make_managed<Gtk::Box>(orientation, spacing);
  if (!cssClass.empty()) {
    result.add_css_class(Glib::ustring(cssClass.data(), cssClass.size()));
  }
  return result;
}

bool switchShowsOn(LoginItemStatus status) {
  return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
}

std::string_view statusKey(LoginItemStatus status) {
  switch (status) {
    case LoginItemStatus::enabled:
      return text_keys::agentOn;
    case LoginItemStatus::requiresApproval:
      return text_keys::agentNeedsApproval;
    default:
      return text_keys::agentOff;
  }
}

}  // namespace

std::vector<gtk::FaceTexts> sensorsWindowTexts() {
  const auto texts = [](std::initializer_list<std::string_view> keys) {
    std::vector<std::string> result;
    for (const std::string_view key : keys) {
      result.push_back(text(key));
    }
    return result;
  };
  std::vector<std::string> values{
      presentation::formatTemperature(1234567890.0),
      presentation::formatTemperature(-5.0),
      presentation::formatFanSpeeds(std::array<std::int64_t, 3>{1234, 5678, 90}),
      std::string(presentation::missingValueText),
      text(text_keys::noFans),
  };
  std::vector<std::string> warnings =
      texts({text_keys::agentApproval, text_keys::agentNotInstalled});
  warnings.push_back(formatWithString(text(text_keys::agentFailed), ""));
  return {
      {gtk::windowTextFace(statusClass),
       texts({text_keys::agentOn, text_keys::agentNeedsApproval, text_keys::agentOff})},
      {gtk::windowTextFace(warningClass), std::move(warnings)},
      {gtk::windowTextFace(cardTitleClass), texts({text_keys::readings})},
      {gtk::windowTextFace(rowLabelClass),
       texts({text_keys::cpu, text_keys::gpu, text_keys::chip, text_keys::battery, text_keys::ssd,
              text_keys::fans})},
      {gtk::windowTextFace(rowValueClass), std::move(values)},
      {gtk::windowTextFace({}), texts({text_keys::agentToggle})},
      {gtk::buttonTextFace(),
       texts({text_keys::agentOpenLoginItems, text_keys::removeTitle, text_keys::close})},
      {gtk::windowTextFace(secondaryClass), texts({text_keys::removeStepsAgent})},
  };
}

SensorsWindow::SensorsWindow(std::shared_ptr<SensorsModel> model, SensorsWindowActions actions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, childSpacing),
      model_(std::move(model)),
      actions_(std::move(actions)) {
  build();
  render();
  gtk::exposeMappedContentAsShowing(*this);
  subscription_ = model_->subscribe([this](const ModelField&) { render(); });
}

SensorsWindow::~SensorsWindow() = default;

void SensorsWindow::build() {
  set_name("sensors-content");
  add_css_class("sensors-content");
  set_size_request(contentWidth, -1);
  // Filling the window both ways, the content is allocated without being measured again:
  // any other alignment has GTK ask this box for its width at the window's height, which
  // a column of wrapping texts answers by measuring each of them at width after width.
  // The window is as tall as the content, and its background is the content's, so
  // filling shows the same.
  set_halign(Gtk::Align::FILL);
  set_valign(Gtk::Align::FILL);

  append(buildHeader());
  append(buildApprovalNotice());

  notInstalled_ = &wrappingLabel(warningClass);
  notInstalled_->set_name("not-installed");
  append(*notInstalled_);

  append(buildReadingsCard());
  append(buildAgentSwitch());

  failure_ = &wrappingLabel(warningClass);
  failure_->set_name("agent-failure");
  // An alert: screen readers say it when it appears, even while the switch has focus.
  gtk::setAccessibleRole(*failure_, GTK_ACCESSIBLE_ROLE_ALERT);
  append(*failure_);

  append(buildButtonRow());

  removal_ = &wrappingLabel(secondaryClass);
  removal_->set_name("removal-steps");
  append(*removal_);
  gtk::setControls(*remove_, *removal_);
}

Gtk::Box& SensorsWindow::buildHeader() {
  auto& header = box(Gtk::Orientation::HORIZONTAL, headerSpacing);
  header.set_name("header");

  auto& tile = *Gtk::make_managed<gtk::ThermometerSymbol>(symbolSize);
  tile.set_name("thermometer-tile");
  tile.add_css_class("sensors-tile");
  tile.set_content_width(tileSize);
  tile.set_content_height(tileSize);
  tile.set_size_request(tileSize, tileSize);
  tile.set_valign(Gtk::Align::CENTER);
  tile.set_hexpand(false);
  // Decoration: the status beside it says everything.
  gtk::hideFromAssistiveTechnologies(tile);
  header.append(tile);

  status_ = &wrappingLabel(statusClass);
  status_->set_name("agent-status");
  // A status bar to screen readers: its changes are announced, and "read status bar"
  // finds it.
  gtk::setAccessibleRole(*status_, GTK_ACCESSIBLE_ROLE_STATUS);
  status_->set_valign(Gtk::Align::CENTER);
  header.append(*status_);
  return header;
}

Gtk::Box& SensorsWindow::buildApprovalNotice() {
  approvalNotice_ = &box(Gtk::Orientation::VERTICAL, noticeSpacing);
  approvalNotice_->set_name("approval-notice");

  approvalText_ = &wrappingLabel(warningClass);
  approvalText_->set_name("approval-text");
  approvalNotice_->append(*approvalText_);

  openLoginItems_ = Gtk::make_managed<Gtk::Button>();
  openLoginItems_->set_name("open-login-items");
  openLoginItems_->set_halign(Gtk::Align::START);
  openLoginItems_->set_sensitive(actions_.canOpenLoginItems);
  openLoginItems_->signal_clicked().connect([this] {
    if (actions_.openLoginItems) {
      actions_.openLoginItems();
    }
  });
  approvalNotice_->append(*openLoginItems_);
  return *approvalNotice_;
}

Gtk::Box& SensorsWindow::buildReadingsCard() {
  auto& card = box(Gtk::Orientation::VERTICAL, 0, "sensors-card");
  card.set_name("readings-card");

  readingsTitle_ = &wrappingLabel(cardTitleClass);
  readingsTitle_->set_name("readings-title");
  gtk::setAccessibleRole(*readingsTitle_, GTK_ACCESSIBLE_ROLE_HEADING);
  card.append(*readingsTitle_);

  // A list to screen readers, named by the heading; each reading one object that Tab
  // reaches and that says "label, value". Not a GtkListBox: there Tab leaves the list
  // after the first row, and arrow keys alone would reach the others.
  readingsList_ = &box(Gtk::Orientation::VERTICAL, 0);
  readingsList_->set_name("readings-list");
  gtk::setAccessibleRole(*readingsList_, GTK_ACCESSIBLE_ROLE_LIST);
  gtk::setLabelledBy(*readingsList_, *readingsTitle_);
  card.append(*readingsList_);

  for (std::size_t index = 0; index < rows_.size(); ++index) {
    auto& row = *Gtk::make_managed<FocusableRow>();
    row.add_css_class("sensors-reading");
    row.set_name("reading-row");
    gtk::setAccessibleRole(row, GTK_ACCESSIBLE_ROLE_LIST_ITEM);
    rows_[index].row = &row;

    auto& line = box(Gtk::Orientation::HORIZONTAL, rowSpacing, "sensors-row");
    rows_[index].label = Gtk::make_managed<Gtk::Label>();
    rows_[index].label->set_name("reading-label");
    rows_[index].label->add_css_class(Glib::ustring(rowLabelClass.data(), rowLabelClass.size()));
    rows_[index].label->set_xalign(0.0F);
    rows_[index].label->set_valign(Gtk::Align::CENTER);
    line.append(*rows_[index].label);
    // The value takes the rest of the line, which keeps it at the trailing edge, and
    // wraps there should a long list of fans not fit.
    rows_[index].value = &wrappingLabel(rowValueClass, 1.0F);
    rows_[index].value->set_name("reading-value");
    rows_[index].value->set_valign(Gtk::Align::CENTER);
    line.append(*rows_[index].value);
    // The row's name says both; read again, they would only repeat it.
    gtk::hideFromAssistiveTechnologies(line);
    row.append(line);

    if (index + 1 < rows_.size()) {
      auto& divider = box(Gtk::Orientation::HORIZONTAL, 0, "sensors-divider");
      divider.set_name("reading-divider");
      divider.set_size_request(-1, 1);
      gtk::hideFromAssistiveTechnologies(divider);
      row.append(divider);
    }
    readingsList_->append(row);
  }
  return card;
}

Gtk::Box& SensorsWindow::buildAgentSwitch() {
  auto& line = box(Gtk::Orientation::HORIZONTAL, rowSpacing);
  line.set_name("agent-switch-row");
  switchLabel_ = &wrappingLabel({});
  switchLabel_->set_valign(Gtk::Align::CENTER);
  line.append(*switchLabel_);

  agentSwitch_ = Gtk::make_managed<Gtk::Switch>();
  agentSwitch_->set_name("agent-switch");
  agentSwitch_->set_valign(Gtk::Align::CENTER);
  agentSwitch_->signal_state_set().connect(sigc::mem_fun(*this, &SensorsWindow::onSwitchStateSet),
                                           false);
  switchLabel_->set_mnemonic_widget(*agentSwitch_);
  gtk::setLabelledBy(*agentSwitch_, *switchLabel_);
  line.append(*agentSwitch_);
  return line;
}

Gtk::Box& SensorsWindow::buildButtonRow() {
  auto& line = box(Gtk::Orientation::HORIZONTAL, rowSpacing);
  line.set_name("button-row");

  remove_ = Gtk::make_managed<Gtk::Button>();
  remove_->set_name("remove");
  remove_->signal_clicked().connect(sigc::mem_fun(*this, &SensorsWindow::onRemoveClicked));
  line.append(*remove_);

  auto& space = box(Gtk::Orientation::HORIZONTAL, 0);
  space.set_hexpand(true);
  line.append(space);

  close_ = Gtk::make_managed<Gtk::Button>();
  close_->set_name("close");
  close_->signal_clicked().connect([this] {
    if (actions_.quit) {
      actions_.quit();
    }
  });
  line.append(*close_);
  return line;
}

void SensorsWindow::render() {
  const LoginItemStatus status = model_->agentStatus();
  const std::optional<sensors::MacSensors>& latest = model_->latest();
  const std::optional<std::string>& error = model_->agentError();

  status_->set_text(text(statusKey(status)));

  const bool needsApproval = status == LoginItemStatus::requiresApproval;
  approvalNotice_->set_visible(needsApproval);
  approvalText_->set_text(text(text_keys::agentApproval));
  openLoginItems_->set_label(text(text_keys::agentOpenLoginItems));
  // Asked at every rendering: the program may be moved while it runs.
  notInstalled_->set_visible(!needsApproval && !model_->isInstalledInApplications());
  notInstalled_->set_text(text(text_keys::agentNotInstalled));

  readingsTitle_->set_text(text(text_keys::readings));
  const auto readings = presentation::readingRows(latest);
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    ReadingRow& row = rows_[index];
    const std::string label = text(readings[index].labelKey);
    row.label->set_text(label);
    row.value->set_text(readings[index].value);
    // A new name is what screen readers announce for the focused row: only on a change.
    std::string spoken = presentation::spokenReading(label, readings[index].spokenValue);
    if (spoken != row.spoken) {
      gtk::setAccessibleLabel(*row.row, spoken);
      row.spoken = std::move(spoken);
    }
  }

  switchLabel_->set_text(text(text_keys::agentToggle));
  renderSwitch();

  failure_->set_visible(error.has_value());
  failure_->set_text(error ? formatWithString(text(text_keys::agentFailed), *error) : "");

  remove_->set_label(text(text_keys::removeTitle));
  close_->set_label(text(text_keys::close));
  removal_->set_visible(showsRemoval_);
  const std::string steps = text(text_keys::removeStepsAgent);
  removal_->set_text(steps);
  if (toldRemoval_ != showsRemoval_) {
    gtk::setAccessibleExpanded(*remove_, showsRemoval_);
    // The steps appear below the focused button: said as its description, which screen
    // readers announce when it changes.
    gtk::setAccessibleDescription(*remove_, showsRemoval_ ? steps : std::string());
    toldRemoval_ = showsRemoval_;
  }
}

void SensorsWindow::renderSwitch() {
  // Within the state-set handler GTK would overwrite whatever is set here once the
  // handler returns (the drawn switch and what screen readers are told would then
  // disagree); the handler puts the switch right on idle instead.
  if (inSwitchHandler_) {
    return;
  }
  // While the service works on a flip, the switch keeps the position the user gave it;
  // the answer then puts it where the agent's status says.
  const bool on = model_->agentSwitchPending().value_or(switchShowsOn(model_->agentStatus()));
  rendering_ = true;
  agentSwitch_->set_active(on);
  agentSwitch_->set_state(on);
  rendering_ = false;
}

bool SensorsWindow::onSwitchStateSet(bool state) {
  if (rendering_) {
    return false;
  }
  inSwitchHandler_ = true;
  model_->setAgentEnabled(state);
  inSwitchHandler_ = false;
  // Once GTK has finished with the flip, the switch shows what the model holds: the
  // wanted position while the action is under way, then the status it left (on after a
  // success, off after a failure, also one that repeats its text). Disconnected with the
  // window.
  Glib::signal_idle().connect_once(sigc::mem_fun(*this, &SensorsWindow::renderSwitch));
  return true;
}

void SensorsWindow::onRemoveClicked() {
  showsRemoval_ = !showsRemoval_;
  render();
}

}  // namespace vantorel::app
