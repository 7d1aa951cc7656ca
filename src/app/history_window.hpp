#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gtk/history_graph_area.hpp"
#include "app/gtk/window_style.hpp"
#include "app/history/history_range.hpp"
#include "app/history/history_source.hpp"
#include "app/main_executor.hpp"
#include "app/user_defaults.hpp"

namespace vantorel::app {

// Everything the history window talks to.
struct HistoryWindowServices {
  // The window's thread; it must outlive every piece of work the window started.
  MainExecutor* mainExecutor = nullptr;
  // Where the history is read and exports are written; never the main thread.
  std::shared_ptr<SerialExecutor> worker;
  std::shared_ptr<history_view::HistorySource> source;
  // Keeps the range last chosen.
  std::shared_ptr<UserDefaults> defaults;
  std::function<history::Clock::time_point()> now;
  // Asks the user where to save the export and calls `chosen` with the path; never calls it
  // when the user cancels.
  std::function<void(std::function<void(std::filesystem::path)> chosen)> chooseExportFile;
  // How often the shown range is read again, for readings recorded meanwhile.
  std::chrono::milliseconds refreshInterval{5000};
};

// The content of the history window: the range buttons and "Export…" at the top, a line
// for what went wrong (or where the export went), and one graph per value the history
// holds for the range — or, without any, what fills the history. Follows the history:
// the range is read again every refreshInterval while the window lives.
class HistoryWindow : public Gtk::Box {
 public:
  explicit HistoryWindow(HistoryWindowServices services);
  ~HistoryWindow() override;

  HistoryWindow(const HistoryWindow&) = delete;
  HistoryWindow& operator=(const HistoryWindow&) = delete;

  history_view::HistoryRange range() const { return range_; }
  // As a press of the range's button: shows it, keeps it in the defaults, reads it.
  void selectRange(history_view::HistoryRange range);
  // Reads the shown range again now.
  void refresh();
  // Saves the shown range to `target` as the CSV of `vantorel-sensorsctl history`.
  void exportTo(const std::filesystem::path& target);

  // The graphs shown now, in order; none while the range is empty.
  std::vector<gtk::HistoryGraphArea*> shownGraphs() const;
  // Whether the range has no readings (false until the first reading of the history).
  bool showsEmptyHistory() const;
  Gtk::Button& exportButton() { return *export_; }
  Gtk::ToggleButton& rangeButton(history_view::HistoryRange range);
  // The line under the buttons; hidden when there is nothing to say.
  const Gtk::Label& statusLine() const { return *status_; }
  const gtk::AppearanceState& appearance() const { return style_.applied(); }

  // Emitted on the main thread after each reading of the history has been shown (its
  // graphs, the empty page, or in the status line why it failed), and after an export
  // has ended (successfully or not).
  sigc::signal<void()>& historyShown() { return historyShown_; }
  sigc::signal<void()>& exportEnded() { return exportEnded_; }

 private:
  struct GraphCard {
    Gtk::Box* card = nullptr;
    Gtk::Label* title = nullptr;
    Gtk::Label* figures = nullptr;
    gtk::HistoryGraphArea* area = nullptr;
  };
  struct Shown {
    history_view::HistoryRange range{};
    history::Clock::time_point from{};
    history::Clock::time_point to{};
    std::chrono::seconds resolution{};
  };

  void build();
  Gtk::Box& buildHeader();
  Gtk::Widget& buildEmptyPage();
  void scheduleRefresh();
  void showRows(const Shown& shown, const std::vector<history::HistoryRow>& rows);
  void showStatus(const std::string& text, bool problem);
  void redrawGraphs();
  int graphWidth() const;

  HistoryWindowServices services_;
  gtk::WindowStyle style_;
  history_view::HistoryRange range_;
  std::array<Gtk::ToggleButton*, history_view::historyRanges.size()> rangeButtons_{};
  Gtk::Button* export_ = nullptr;
  Gtk::Label* status_ = nullptr;
  Gtk::Stack* pages_ = nullptr;
  Gtk::Box* graphList_ = nullptr;
  std::array<GraphCard, 4> cards_{};
  std::optional<Shown> shown_;
  // The rows shown, and the end of the last reading of the whole range.
  std::vector<history::HistoryRow> rows_;
  history::Clock::time_point lastWholeRead_{};
  bool reading_ = false;              // a read is on the worker
  bool readAgain_ = false;            // and another was asked for meanwhile
  bool selecting_ = false;            // set while the buttons are set from code
  bool statusIsReadFailure_ = false;  // the status line says a read failed
  bool twelveHour_ = false;
  std::string localeId_;
  // Work on other threads and timers hold this weakly: gone, the window is gone.
  std::shared_ptr<HistoryWindow*> self_;
  sigc::signal<void()> historyShown_;
  sigc::signal<void()> exportEnded_;
};

}  // namespace vantorel::app
