/*
 * Builds the history window's content and keeps its graphs up to date. A timer, a range button or
 * a finished read leads to refresh(), which hands the reading to the worker; the result is posted
 * back to the main thread, where showRows() turns it into graphs. Widgets and members are touched
 * on the main thread only, and work in flight reaches the window through a weak pointer to self_.
 * At most one read is under way at a time, with reading_ and readAgain_ folding further requests
 * into a single later one. Exports take the same route to the worker and back.
 */
#include "app/history_window.hpp"

#include <gtkmm/scrolledwindow.h>

#include <utility>

#include "app/gtk/accessible.hpp"
#include "app/gtk/atspi_showing.hpp"
#include "app/gtk/local_time.hpp"
#include "app/history/graph_texts.hpp"
#include "app/history/range_follow.hpp"
#include "presentation/formatting.hpp"
#include "presentation/localized.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::app {

using history_view::GraphKind;
using history_view::HistoryRange;
using presentation::formatWithString;
using presentation::localized;
namespace text_keys = presentation::text_keys;

namespace {

constexpr int contentSpacing = 12;
constexpr int cardSpacing = 4;
// The width the first read is made for, before the window has one of its own.
constexpr int firstGraphWidth = 640;
// The graph's value labels and padding take about this much of the window's width.
constexpr int graphMargins = 120;

// Classes such as history-card and history-hint are attached by name in the build functions, and
// showStatus() swaps history-problem and history-saved. A name changed on one side only loses its
// styling without any error.
constexpr std::string_view historyRules = R"css(
window.vantorel-history,
.history-content {
  background-color: @vantorel_windowBackground;
  color: @vantorel_primaryText;
}
.history-content {
  padding: 18px;
}
.history-card {
  background-color: @vantorel_cardBackground;
  border-radius: 12px;
  padding: 12px 16px;
}
.history-card-title {
  font-size: 1rem;
  font-weight: 600;
}
.history-figures,
.history-hint {
  font-size: 0.923rem;
  color: @vantorel_secondaryText;
  font-feature-settings: "tnum";
}
.history-empty-title {
  font-size: 1.23rem;
  font-weight: 600;
}
.history-problem {
  color: @vantorel_warningText;
}
.history-saved {
  color: @vantorel_secondaryText;
}
/* Controls stand out from the window by 3:1 at least, as in the main window. */
.history-content button:checked {
  background-color: @vantorel_accent;
  color: @vantorel_onAccent;
}
.history-content *:focus-visible {
  outline-color: @vantorel_accent;
}
.history-graph:focus-visible {
  outline: 2px solid @vantorel_accent;
  outline-offset: 2px;
  border-radius: 4px;
}
)css";

// Following a range, all of it is read again at least this often.
constexpr std::chrono::seconds wholeReadInterval{60};

std::string text(std::string_view key) {
  return localized(key);
}

// The rows of `query`: all read, or, with a plan, its two ends read around `previous`.
std::variant<std::vector<history::HistoryRow>, std::string> readRows(
    history_view::HistorySource& source, const history::HistoryQuery& query,
    const std::optional<history_view::FollowPlan>& plan,
    const std::vector<history::HistoryRow>& previous) {
  // Runs on the worker, so it works on copies and never touches the window. A failure at either
  // end fails the whole reading, so a range with a hole in it is not returned.
  if (!plan) {
    return source.rows(query);
  }
  std::vector<history::HistoryRow> head;
  if (plan->head) {
    auto read = source.rows(*plan->head);
    if (auto* failure = std::get_if<std::string>(&read)) {
      return *failure;
    }
    head = std::move(std::get<std::vector<history::HistoryRow>>(read));
  }
  auto tail = source.rows(plan->tail);
  if (auto* failure = std::get_if<std::string>(&tail)) {
    return *failure;
  }
  return history_view::followedRows(previous, *plan, head,
                                    std::get<std::vector<history::HistoryRow>>(tail));
}

Gtk::Label& label(std::string_view cssClass, bool wrap = false) {
  auto& result = *Gtk::make_managed<Gtk::Label>();
  result.set_xalign(0.0F);
  // Failure messages and file paths end up in such labels; without markup, characters like "&" and
  // "<" show as they are.
  result.set_use_markup(false);
  if (wrap) {
    result.set_wrap(true);
    result.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  }
  if (!cssClass.empty()) {
    result.add_css_class(Glib::ustring(cssClass.data(), cssClass.size()));
  }
  return result;
}

std::size_t indexOf(HistoryRange range) {
  for (std::size_t i = 0; i < history_view::historyRanges.size(); ++i) {
    if (history_view::historyRanges[i] == range) {
      return i;
    }
  }
  return 0;
}

HistoryRange rememberedRange(UserDefaults* defaults) {
  if (defaults == nullptr) {
    return history_view::defaultRange;
  }
  const auto stored = defaults->stringForKey(history_view::rangeSettingKey);
  // A stored name that matches no range falls back to the default, just as a missing one does.
  const auto range = stored ? history_view::rangeFromSettingName(*stored) : std::nullopt;
  return range.value_or(history_view::defaultRange);
}

}  // namespace

// Members are initialised in the order the class declares them, so services_ is ready when range_
// looks up the defaults. build() has to run before refresh(), whose results go into the widgets it
// creates. The clock format and number locale are taken once, here, and hold for the window's
// lifetime.
HistoryWindow::HistoryWindow(HistoryWindowServices services)
    : Gtk::Box(Gtk::Orientation::VERTICAL, contentSpacing),
      services_(std::move(services)),
      style_(std::string(historyRules)),
      range_(rememberedRange(services_.defaults.get())),
      twelveHour_(gtk::userUsesTwelveHourClock()),
      localeId_(presentation::currentNumberLocale()),
      self_(std::make_shared<HistoryWindow*>(this)) {
  build();
  gtk::exposeMappedContentAsShowing(*this);
  style_.changed().connect(sigc::mem_fun(*this, &HistoryWindow::redrawGraphs));
  refresh();
  scheduleRefresh();
}

// Destroying self_ makes every weak pointer held by timers, the file chooser and posted results
// expire, so each of them returns without touching the window. This relies on the window being
// destroyed on the thread that runs those callbacks.
HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::build() {
  set_name("history-content");
  add_css_class("history-content");
  append(buildHeader());

  status_ = &label({}, /*wrap=*/true);
  status_->set_visible(false);
  gtk::setAccessibleRole(*status_, GTK_ACCESSIBLE_ROLE_STATUS);
  append(*status_);

  graphList_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, contentSpacing);
  for (const GraphKind kind :
       {GraphKind::chip, GraphKind::ssd, GraphKind::battery, GraphKind::fans}) {
    // The kind's numeric value is the index into cards_, here and in showRows(), so a new
    // GraphKind needs a larger array and an entry in this list. A kind missing from the list would
    // leave null widget pointers that showRows() follows.
    GraphCard& card = cards_[static_cast<std::size_t>(kind)];
    card.card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, cardSpacing);
    card.card->add_css_class("history-card");
    card.title = &label("history-card-title");
    card.title->set_text(text(history_view::graphTitleKey(kind)));
    card.figures = &label("history-figures", /*wrap=*/true);
    card.area = Gtk::make_managed<gtk::HistoryGraphArea>(
        [](std::string_view key) { return localized(key); });
    // A stop of the Tab order, so that the keyboard reaches each graph and its read-out.
    card.area->set_focusable(true);
    gtk::setAccessibleRole(*card.area, GTK_ACCESSIBLE_ROLE_IMG);
    gtk::setAccessibleLabel(*card.area, card.title->get_text().raw());
    // The graph already carries the title as its accessible name; without this a screen reader
    // would announce it twice.
    gtk::hideFromAssistiveTechnologies(*card.title);
    card.card->append(*card.title);
    card.card->append(*card.figures);
    card.card->append(*card.area);
    card.card->set_visible(false);
    graphList_->append(*card.card);
  }
  auto& scroller = *Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller.set_child(*graphList_);
  scroller.set_vexpand(true);

  pages_ = Gtk::make_managed<Gtk::Stack>();
  pages_->add(scroller, "graphs");
  pages_->add(buildEmptyPage(), "empty");
  // Until the first reading of the history is back: nothing, rather than a moment of
  // "no readings" before the graphs.
  pages_->add(*Gtk::make_managed<Gtk::Box>(), "reading");
  pages_->set_visible_child("reading");
  pages_->set_vexpand(true);
  append(*pages_);
}

Gtk::Box& HistoryWindow::buildHeader() {
  auto& header = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, contentSpacing);
  auto& ranges = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  ranges.add_css_class("linked");
  gtk::setAccessibleRole(ranges, GTK_ACCESSIBLE_ROLE_GROUP);
  gtk::setAccessibleLabel(ranges, text(text_keys::historyRangeLabel));
  for (std::size_t i = 0; i < history_view::historyRanges.size(); ++i) {
    const HistoryRange range = history_view::historyRanges[i];
    auto& button = *Gtk::make_managed<Gtk::ToggleButton>(text(history_view::rangeKey(range)));
    // Joining the first button's group makes the toggles exclusive. The first pass stores
    // rangeButtons_[0] before the later ones need it.
    if (i > 0) {
      button.set_group(*rangeButtons_[0]);
    }
    // Set before the handler below is connected, so the initial choice does not run selectRange()
    // while the window is still being built.
    button.set_active(range == range_);
    // One of a group, of which one is chosen: radio buttons to a screen reader, which GTK
    // 4.8 would otherwise call push buttons without saying which one is chosen.
    gtk::setAccessibleRole(button, GTK_ACCESSIBLE_ROLE_RADIO);
    gtk::setAccessibleChecked(button, range == range_);
    button.signal_toggled().connect([this, range, &button] {
      gtk::setAccessibleChecked(button, button.get_active());
      // A change of range toggles two buttons, the one released and the one pressed. Both update
      // their accessible state, but only the pressed one selects a range, and not while
      // selectRange() itself is setting the button.
      if (button.get_active() && !selecting_) {
        selectRange(range);
      }
    });
    rangeButtons_[i] = &button;
    ranges.append(button);
  }
  header.append(ranges);

  export_ = Gtk::make_managed<Gtk::Button>(text(text_keys::historyExport));
  export_->set_halign(Gtk::Align::END);
  export_->set_hexpand(true);
  export_->signal_clicked().connect([this] {
    if (!services_.chooseExportFile) {
      return;
    }
    // The chooser may answer long after the click, when the window could already be gone.
    std::weak_ptr<HistoryWindow*> weak = self_;
    services_.chooseExportFile([weak](const std::filesystem::path& target) {
      if (const auto self = weak.lock()) {
        (*self)->exportTo(target);
      }
    });
  });
  header.append(*export_);
  return header;
}

Gtk::Widget& HistoryWindow::buildEmptyPage() {
  auto& page = *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, contentSpacing);
  page.set_valign(Gtk::Align::CENTER);
  page.set_halign(Gtk::Align::CENTER);
  page.set_margin(24);
  auto& title = label("history-empty-title", /*wrap=*/true);
  title.set_name("history-empty-title");
  title.set_text(text(text_keys::historyEmpty));
  title.set_xalign(0.5F);
  title.set_justify(Gtk::Justification::CENTER);
  auto& hint = label("history-hint", /*wrap=*/true);
  hint.set_name("history-empty-hint");
  hint.set_text(text(text_keys::historyEmptyHint));
  hint.set_xalign(0.5F);
  hint.set_justify(Gtk::Justification::CENTER);
  hint.set_max_width_chars(60);
  page.append(title);
  page.append(hint);
  return page;
}

Gtk::ToggleButton& HistoryWindow::rangeButton(HistoryRange range) {
  return *rangeButtons_[indexOf(range)];
}

void HistoryWindow::selectRange(HistoryRange range) {
  // After a press the button is active already and this is skipped. Called from code, the button
  // has to follow, and selecting_ keeps its toggled handler from calling back into this method.
  if (!rangeButtons_[indexOf(range)]->get_active()) {
    selecting_ = true;
    rangeButtons_[indexOf(range)]->set_active(true);
    selecting_ = false;
  }
  if (range == range_) {
    return;
  }
  // Must change before refresh(), which reads range_. If a read for the old range is still under
  // way, its rows are dropped on arrival because their range no longer matches.
  range_ = range;
  if (services_.defaults) {
    if (const auto failure = services_.defaults->setString(history_view::rangeSettingKey,
                                                           history_view::rangeSettingName(range))) {
      // The range is shown all the same; it is only not remembered.
      showStatus(*failure, /*problem=*/true);
    }
  }
  refresh();
}

int HistoryWindow::graphWidth() const {
  const int width = get_width();
  // A window 900 wide gives graphs of 780. Before layout the width is 0, and so for anything up to
  // 120 the first-read width of 640 is used, which keeps the result above zero.
  return width > graphMargins ? width - graphMargins : firstGraphWidth;
}

void HistoryWindow::refresh() {
  // However many requests arrive during a read, they leave one flag behind and so cause one
  // further read. A slow disk therefore cannot pile up work on the worker.
  if (reading_) {
    readAgain_ = true;
    return;
  }
  reading_ = true;
  const auto to = std::chrono::floor<std::chrono::seconds>(services_.now());
  const Shown shown{range_, to - history_view::rangeLength(range_), to,
                    history_view::resolutionFor(range_, graphWidth())};
  const history::HistoryQuery query{shown.from, shown.to, shown.resolution};
  // Following the range on: only its two ends are read again, and all of it now and then
  // (for readings the store took late or folded into minutes meanwhile).
  std::optional<history_view::FollowPlan> plan;
  // With the default 5-second refresh, a whole read ending at 12:00:00 is followed by partial ones
  // until 12:00:55, and the read at 12:01:00 is whole again. rows_ and shown_ must describe the
  // same reading, since the plan keeps rows by their dates. A resized window can change the
  // resolution, and planFollow() then asks for a whole read.
  if (shown_ && shown_->range == range_ && to - lastWholeRead_ < wholeReadInterval) {
    plan = history_view::planFollow(rows_, {shown_->from, shown_->to, shown_->resolution}, query);
  }
  // The worker gets its own copy, because the window and its rows_ may be gone before the read
  // ends. Without a plan nothing is copied.
  std::vector<history::HistoryRow> previous = plan ? rows_ : std::vector<history::HistoryRow>{};
  std::weak_ptr<HistoryWindow*> weak = self_;
  services_.worker->submit([source = services_.source, main = services_.mainExecutor, shown, query,
                            plan, previous = std::move(previous), weak] {
    auto result = readRows(*source, query, plan, previous);
    main->post([result = std::move(result), shown, whole = !plan, weak]() mutable {
      const auto self = weak.lock();
      if (!self) {
        return;
      }
      HistoryWindow& window = **self;
      // Cleared before anything else, since the refresh() at the end of this callback would
      // otherwise only set readAgain_ and no read would start.
      window.reading_ = false;
      if (auto* failure = std::get_if<std::string>(&result)) {
        window.showStatus(formatWithString(text(text_keys::historyReadFailed), *failure),
                          /*problem=*/true);
        // Set after showStatus(), which clears the flag. The graphs from the last good reading
        // stay in place.
        window.statusIsReadFailure_ = true;
        window.historyShown_.emit();
      } else if (shown.range == window.range_) {
        // The history reads again: what went wrong before no longer holds.
        if (window.statusIsReadFailure_) {
          window.showStatus({}, /*problem=*/false);
        }
        if (whole) {
          window.lastWholeRead_ = shown.to;
        }
        window.rows_ = std::move(std::get<std::vector<history::HistoryRow>>(result));
        window.showRows(shown, window.rows_);
      }
      // A range chosen during the read sets both conditions, and one refresh answers both.
      // Switching away and back again leaves the range equal but readAgain_ set: the rows are
      // shown and then read once more.
      if (window.readAgain_ || shown.range != window.range_) {
        window.readAgain_ = false;
        window.refresh();
      }
    });
  });
}

void HistoryWindow::scheduleRefresh() {
  // Each timer fires once and arms the next, so the chain ends by itself at the first tick after
  // the window is gone. The interval runs from tick to tick whether or not a read has finished.
  std::weak_ptr<HistoryWindow*> weak = self_;
  services_.mainExecutor->postAfter(services_.refreshInterval, [weak] {
    if (const auto self = weak.lock()) {
      (*self)->refresh();
      (*self)->scheduleRefresh();
    }
  });
}

void HistoryWindow::showRows(const Shown& shown, const std::vector<history::HistoryRow>& rows) {
  shown_ = shown;
  const auto graphs = history_view::buildGraphs(rows, shown.resolution);
  // All cards are hidden first, so a value with no readings in the new range disappears instead of
  // keeping its old graph.
  for (auto& card : cards_) {
    card.card->set_visible(false);
  }
  const auto lookup = [](std::string_view key) { return localized(key); };
  for (const auto& graph : graphs) {
    GraphCard& card = cards_[static_cast<std::size_t>(graph.kind)];
    card.figures->set_text(history_view::figuresText(graph, localeId_, lookup));
    gtk::setAccessibleDescription(
        *card.area, history_view::graphDescription(graph, shown.range, localeId_, lookup));
    card.area->show(graph, {shown.from, shown.to, shown.range, shown.resolution, style_.applied(),
                            twelveHour_, localeId_});
    card.card->set_visible(true);
  }
  pages_->set_visible_child(graphs.empty() ? "empty" : "graphs");
  historyShown_.emit();
}

// Shows each area's present graph again with the newly applied style, without reading the history.
// Before the first reading shown_ is empty and there is nothing to redraw.
void HistoryWindow::redrawGraphs() {
  for (auto& card : cards_) {
    if (card.area->get_visible() && shown_) {
      card.area->show(card.area->graph(),
                      {shown_->from, shown_->to, shown_->range, shown_->resolution,
                       style_.applied(), twelveHour_, localeId_});
    }
  }
}

std::vector<gtk::HistoryGraphArea*> HistoryWindow::shownGraphs() const {
  std::vector<gtk::HistoryGraphArea*> shown;
  // Cards keep their own visible flag while another page is in front, so the page is checked
  // first.
  if (pages_->get_visible_child_name() != "graphs") {
    return shown;
  }
  for (const auto& card : cards_) {
    if (card.card->get_visible()) {
      shown.push_back(card.area);
    }
  }
  return shown;
}

bool HistoryWindow::showsEmptyHistory() const {
  return pages_->get_visible_child_name() == "empty";
}

void HistoryWindow::showStatus(const std::string& line, bool problem) {
  // Any new line takes the place of a read failure. A successful read clears the status only while
  // this flag is set, so a message about an export or an unsaved range survives the periodic
  // refresh.
  statusIsReadFailure_ = false;
  status_->set_text(line);
  status_->remove_css_class(problem ? "history-saved" : "history-problem");
  status_->add_css_class(problem ? "history-problem" : "history-saved");
  status_->set_visible(!line.empty());
}

// While a newly chosen range is still being read, shown_ describes the old one, so the export
// matches the graphs on screen rather than the pressed button.
void HistoryWindow::exportTo(const std::filesystem::path& target) {
  // The range as the graphs show it; before the first reading, the range up to now.
  const auto to = shown_ ? shown_->to : std::chrono::floor<std::chrono::seconds>(services_.now());
  const auto from = shown_ ? shown_->from : to - history_view::rangeLength(range_);
  // Stays disabled until the result is back, so a second click cannot queue another export
  // meanwhile.
  export_->set_sensitive(false);
  std::weak_ptr<HistoryWindow*> weak = self_;
  services_.worker->submit(
      [source = services_.source, main = services_.mainExecutor, from, to, target, weak] {
        auto failure = source->exportCsv(from, to, target);
        main->post([failure = std::move(failure), target, weak] {
          const auto self = weak.lock();
          if (!self) {
            return;
          }
          HistoryWindow& window = **self;
          window.export_->set_sensitive(true);
          if (failure) {
            window.showStatus(formatWithString(text(text_keys::historyExportFailed), *failure),
                              /*problem=*/true);
          } else {
            window.showStatus(formatWithString(text(text_keys::historyExported), target.string()),
                              /*problem=*/false);
          }
          // Emitted last, so that listeners find the button enabled and the outcome in the status
          // line.
          window.exportEnded_.emit();
        });
      });
}

}  // namespace vantorel::app
