/*
 * Draws one history graph with cairo and answers pointer queries on it with text. show() stores
 * the graph and its frame, drops the cached labels and asks for a redraw; draw() then rebuilds the
 * label layouts that are out of date and paints grid, bands, lines and cursor. The plot rectangle
 * follows from the measured size of the value labels, so draw() settles those before it computes a
 * coordinate. The tooltip maps its x through the same rectangle, which keeps the read-out in line
 * with the drawing.
 */
#include "app/gtk/history_graph_area.hpp"

#include <gtkmm/tooltip.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/gtk/local_time.hpp"
#include "app/history/time_axis.hpp"
#include "app/palette.hpp"

namespace vantorel::app::gtk {

namespace {

using history_view::GraphPoint;

constexpr int graphHeight = 160;
constexpr double labelGap = 6;
constexpr double lineWidth = 1.5;
constexpr double bandAlpha = 0.28;
// Horizontal room for each time label.
constexpr int pixelsPerMark = 110;

// The alpha argument scales the colour's own alpha instead of replacing it: a colour with alpha
// 0.5 set at 0.28 ends at 0.14.
void setColor(const Cairo::RefPtr<Cairo::Context>& cr, const SrgbColor& color, double alpha = 1) {
  cr->set_source_rgba(color.red, color.green, color.blue, color.alpha * alpha);
}

// The colours of the lines, one after another (several fans).
SrgbColor lineColor(std::size_t index, const AppearanceState& appearance) {
  const std::array<const DynamicColor*, 4> colors{&Palette::accent(), &Palette::warningText(),
                                                  &Palette::primaryText(),
                                                  &Palette::secondaryText()};
  // The index wraps round, so a fifth line takes the accent colour again.
  return colors[index % colors.size()]->resolve(appearance.appearance,
                                                appearance.increasedContrast);
}

}  // namespace

HistoryGraphArea::HistoryGraphArea(history_view::TextLookup text) : text_(std::move(text)) {
  add_css_class("history-graph");
  set_content_height(graphHeight);
  set_hexpand(true);
  set_draw_func(sigc::mem_fun(*this, &HistoryGraphArea::draw));
  motion_ = Gtk::EventControllerMotion::create();
  // Motion stores the x in widget coordinates and draw() paints the cursor line from it; leaving
  // the widget clears it, so the next frame has no line.
  motion_->signal_motion().connect([this](double x, double /*y*/) {
    pointerX_ = x;
    queue_draw();
  });
  motion_->signal_leave().connect([this] {
    pointerX_.reset();
    queue_draw();
  });
  add_controller(motion_);
  set_has_tooltip(true);
  signal_query_tooltip().connect(sigc::mem_fun(*this, &HistoryGraphArea::onQueryTooltip), true);
}

void HistoryGraphArea::show(history_view::Graph graph, const GraphFrame& frame) {
  graph_ = std::move(graph);
  frame_ = frame;
  // Forgets the font the labels were made with and puts plotWidth back to -1, so the next draw()
  // makes value and time labels for the new graph.
  labels_ = {};
  queue_draw();
}

void HistoryGraphArea::makeValueLabels(const std::string& font) {
  // The time labels go too, as they were laid out in the old font; draw() makes them again because
  // plotWidth is -1.
  labels_ = {};
  labels_.font = font;
  const auto& scale = graph_.scale;
  int widest = 0;
  int tallest = 0;
  // With a step of zero the loop below would never advance.
  if (scale.step > 0) {
    // Half a step of slack keeps the top mark in spite of rounding: counting from 0 by 0.1, the
    // third sum lies slightly above 0.3, and a plain comparison with a high of 0.3 would drop it.
    for (double value = scale.low; value <= scale.high + scale.step / 2; value += scale.step) {
      auto layout =
          create_pango_layout(history_view::valueText(graph_.kind, value, frame_.localeId, text_));
      int w = 0;
      int h = 0;
      layout->get_pixel_size(w, h);
      widest = std::max(widest, w);
      tallest = std::max(tallest, h);
      labels_.values.emplace_back(value, std::move(layout));
    }
  }
  labelWidth_ = widest;
  labelHeight_ = std::max(tallest, 1);
}

// Leaves room for the value labels on the left, half a label above the top grid line and the time
// labels below. With labels 40 wide and 16 high, a 400 by 160 widget gives left 52, top 8, width
// 342 and height 130. Both sizes stay at least 1 in a tiny widget.
history_view::PlotArea HistoryGraphArea::plotArea(int width, int height) const {
  const double left = labelWidth_ + 2 * labelGap;
  const double top = labelHeight_ / 2.0;
  const double bottom = labelHeight_ + labelGap;
  return {left, top, std::max(1.0, width - left - labelGap), std::max(1.0, height - top - bottom)};
}

// Turns x into a time, then looks for points within one resolution of it. The time written is the
// pointer's own, not that of the point found.
std::string HistoryGraphArea::pointerTextAt(double x) const {
  const auto area = plotArea(get_width(), get_height());
  const auto at = history_view::timeAt(x, frame_.from, frame_.to, area);
  const auto points = history_view::pointsAt(graph_, at, frame_.resolution);
  const auto pattern = history_view::pointerTimePattern(frame_.range, frame_.twelveHour);
  return history_view::pointerText(graph_, points, localTimeText(at, pattern), frame_.localeId,
                                   text_);
}

bool HistoryGraphArea::onQueryTooltip(int x, int /*y*/, bool keyboard,
                                      const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  // From the keyboard the read-out is for the newest point.
  const double at = keyboard ? plotArea(get_width(), get_height()).left +
                                   plotArea(get_width(), get_height()).width
                             : x;
  const std::string text = pointerTextAt(at);
  if (text.empty()) {
    return false;
  }
  tooltip->set_text(text);
  return true;
}

void HistoryGraphArea::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const auto& look = frame_.appearance;
  const auto resolve = [&look](const DynamicColor& color) {
    return color.resolve(look.appearance, look.increasedContrast);
  };
  const SrgbColor gridColor = resolve(Palette::divider());
  const SrgbColor labelColor = resolve(Palette::secondaryText());
  const auto& scale = graph_.scale;

  // Value labels first: their width sets where the plot starts. Made again when the
  // desktop's font (or its text scaling) changed.
  const std::string font = get_pango_context()->get_font_description().to_string();
  if (font != labels_.font) {
    makeValueLabels(font);
  }
  const auto area = plotArea(width, height);

  cr->set_line_width(1);
  for (const auto& [value, layout] : labels_.values) {
    // The added half centres the one-pixel line on a pixel row; on a whole coordinate it would be
    // spread over two rows.
    const double y = std::round(history_view::yFor(value, scale, area)) + 0.5;
    setColor(cr, gridColor);
    cr->move_to(area.left, y);
    cr->line_to(area.left + area.width, y);
    cr->stroke();
    int w = 0;
    int h = 0;
    layout->get_pixel_size(w, h);
    setColor(cr, labelColor);
    // Right-aligns the label one gap before the plot and centres it on its grid line.
    cr->move_to(area.left - labelGap - w, y - h / 2.0);
    layout->show_in_cairo_context(cr);
  }

  // Time labels depend on the plot's width, so they are made again when its whole-pixel value
  // changes and reused on other frames, such as pointer redraws.
  if (labels_.plotWidth != static_cast<int>(area.width)) {
    labels_.plotWidth = static_cast<int>(area.width);
    labels_.times.clear();
    // A plot 342 wide has room for 3 marks; a narrow one still asks for 2.
    const int maximumMarks = std::max(2, static_cast<int>(area.width) / pixelsPerMark);
    const auto pattern = history_view::axisLabelPattern(frame_.range, frame_.twelveHour);
    for (const auto mark :
         history_view::timeMarks(frame_.from, frame_.to, localUtcOffset(frame_.to), maximumMarks)) {
      labels_.times.emplace_back(mark, create_pango_layout(localTimeText(mark, pattern)));
    }
  }
  for (const auto& [mark, layout] : labels_.times) {
    const double x = std::round(history_view::xFor(mark, frame_.from, frame_.to, area)) + 0.5;
    setColor(cr, gridColor);
    cr->move_to(x, area.top);
    cr->line_to(x, area.top + area.height);
    cr->stroke();
    int w = 0;
    int h = 0;
    layout->get_pixel_size(w, h);
    // Keeps the first and last labels inside the widget: a label 40 wide centred on 390.5 in a
    // width of 400 moves from 370.5 to 360. The inner maximum keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    const double labelX = std::clamp(x - w / 2.0, 0.0, std::max(0.0, width - 1.0 * w));
    setColor(cr, labelColor);
    cr->move_to(labelX, area.top + area.height + labelGap / 2);
    layout->show_in_cairo_context(cr);
  }

  cr->save();
  // Cuts off what lies before or after the time range, but not above or below the plot, as the
  // rectangle has the widget's full height. The restore after the loop lifts the clip.
  cr->rectangle(area.left, 0, area.width, height);
  cr->clip();
  const auto x = [&](const GraphPoint& point) {
    return history_view::xFor(point.at, frame_.from, frame_.to, area);
  };
  const auto y = [&](double value) { return history_view::yFor(value, scale, area); };
  for (std::size_t index = 0; index < graph_.lines.size(); ++index) {
    const SrgbColor color = lineColor(index, look);
    for (const auto& segment : graph_.lines[index].segments) {
      if (segment.empty()) {
        continue;
      }
      if (segment.size() == 1) {
        // A lone reading between gaps: a dot, since a line needs two.
        setColor(cr, color);
        cr->arc(x(segment.front()), y(segment.front().mean), 2 * lineWidth, 0, 2 * M_PI);
        cr->fill();
        continue;
      }
      // A segment whose points all have equal lowest and highest values has no area to fill, so it
      // gets the mean line alone.
      const bool banded = std::any_of(segment.begin(), segment.end(),
                                      [](const GraphPoint& p) { return p.max > p.min; });
      if (banded) {
        // The band's outline runs forward along the highest values and back along the lowest,
        // which makes one closed shape.
        cr->move_to(x(segment.front()), y(segment.front().max));
        for (const auto& point : segment) {
          cr->line_to(x(point), y(point.max));
        }
        for (auto point = segment.rbegin(); point != segment.rend(); ++point) {
          cr->line_to(x(*point), y(point->min));
        }
        cr->close_path();
        setColor(cr, color, bandAlpha);
        cr->fill();
      }
      // Stroked after the band is filled, so that the mean line lies on top of it.
      cr->move_to(x(segment.front()), y(segment.front().mean));
      for (const auto& point : segment) {
        cr->line_to(x(point), y(point.mean));
      }
      setColor(cr, color);
      cr->set_line_width(lineWidth);
      cr->set_line_join(Cairo::Context::LineJoin::ROUND);
      cr->stroke();
    }
  }
  cr->restore();

  // Over the labels or margins the pointer gets no cursor line.
  if (pointerX_ && *pointerX_ >= area.left && *pointerX_ <= area.left + area.width) {
    setColor(cr, resolve(Palette::primaryText()), 0.6);
    cr->set_line_width(1);
    cr->move_to(std::round(*pointerX_) + 0.5, area.top);
    cr->line_to(std::round(*pointerX_) + 0.5, area.top + area.height);
    cr->stroke();
  }
}

}  // namespace vantorel::app::gtk
