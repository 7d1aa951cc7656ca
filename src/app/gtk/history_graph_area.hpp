#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollermotion.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/gtk/style_appearance.hpp"
#include "app/history/graph_readout.hpp"
#include "app/history/graph_series.hpp"
#include "app/history/graph_texts.hpp"
#include "app/history/history_range.hpp"

namespace vantorel::app::gtk {

// What a graph is drawn in: the range, the appearance its colours resolve for, and how
// its times and numbers are written.
struct GraphFrame {
  history::Clock::time_point from{};
  history::Clock::time_point to{};
  history_view::HistoryRange range = history_view::HistoryRange::oneDay;
  // Rows of the query stand this far apart; the pointer reads a point within it.
  std::chrono::seconds resolution{5};
  AppearanceState appearance;
  bool twelveHour = false;
  std::string localeId;
};

// One graph of the history window, drawn with cairo: the value scale with its grid, the
// time axis in local time, each line as its segments (nothing across a gap), folded rows
// as a band from lowest to highest around the mean line. Pointing at it draws a cursor and
// shows the time and the values there as the tooltip.
class HistoryGraphArea : public Gtk::DrawingArea {
 public:
  explicit HistoryGraphArea(history_view::TextLookup text);

  void show(history_view::Graph graph, const GraphFrame& frame);
  const history_view::Graph& graph() const { return graph_; }

  // Where the graph is drawn inside the widget at its size now.
  history_view::PlotArea plotArea() const { return plotArea(get_width(), get_height()); }

  // The read-out for the pointer at `x`; empty where no line has a point.
  std::string pointerTextAt(double x) const;

  // Draws the whole graph at `width` × `height`; the draw function, and what the redraw
  // benchmark runs.
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);

 private:
  history_view::PlotArea plotArea(int width, int height) const;
  bool onQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

  // The labels' layouts, made once per graph and font rather than on every frame.
  struct Labels {
    std::string font;
    std::vector<std::pair<double, Glib::RefPtr<Pango::Layout>>> values;
    std::vector<std::pair<history::Clock::time_point, Glib::RefPtr<Pango::Layout>>> times;
    int plotWidth = -1;  // what the time labels were made for
  };
  void makeValueLabels(const std::string& font);

  history_view::TextLookup text_;
  Labels labels_;
  history_view::Graph graph_;
  GraphFrame frame_;
  std::optional<double> pointerX_;
  Glib::RefPtr<Gtk::EventControllerMotion> motion_;
  // The widest value label and a label's height, from the last draw.
  int labelWidth_ = 40;
  int labelHeight_ = 16;
};

}  // namespace vantorel::app::gtk
