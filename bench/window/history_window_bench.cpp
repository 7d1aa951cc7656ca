// The history window's costs with 30 days in the store, each beside its floor in the same
// run:
// - start: from starting `vantorel-sensors --history` to its window on screen with the
//   graphs drawn, beside `vantorel-sensors` to its main window drawn (the same program,
//   the same store, the same X server);
// - redraw: one frame of the four 30-day graphs (what GTK's draw function does for each
//   on an expose or a pointer move), drawn into an image surface, beside a floor that
//   only strokes the same points as one plain line per graph on the same surfaces;
// - the query behind a 30-day reading at the window's width;
// - the CPU time of the history window following a 30-day range (a reading of the store
//   every 5 s) beside the main window's, both open side by side for S seconds.
// The store is made by the benchmark: 30 days of 5-second readings, looked after as the
// store does (everything older than 48 hours folded into minute rows).
//
//   history_window_bench [--runs N] [--frames N] [--seconds S]
#include <unistd.h>

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/gtk/history_graph_area.hpp"
#include "app/history/graph_series.hpp"
#include "app/history/history_range.hpp"
#include "app/history/linux/user_history_source.hpp"
#include "app/palette.hpp"
#include "bench_support.hpp"
#include "child_process.hpp"
#include "history_fixture.hpp"
#include "presentation/formatting.hpp"
#include "presentation/localized.hpp"
#include "x_session.hpp"
#include "x_windows.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::bench::loadAverage;
using namespace std::chrono_literals;
using vantorel::gui_testing::ChildProcess;
using vantorel::gui_testing::EnvironmentChanges;
using vantorel::gui_testing::XDisplay;
namespace view = vantorel::app::history_view;

// The width a graph has in the window as it opens (760 px less the card and labels).
constexpr int graphWidth = 680;
constexpr int graphHeight = 160;

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Milliseconds from starting the program until `drawn` holds for one of its windows.
template <typename Drawn>
std::optional<double> startUntil(const std::vector<std::string>& command,
                                 const EnvironmentChanges& environment, const fs::path& log,
                                 Drawn drawn) {
  XDisplay display;
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child(command, environment, log);
  while (std::chrono::steady_clock::now() < start + 60s) {
    for (const auto window : display.shownWindows(child.pid())) {
      const auto [width, height] = display.size(window);
      if (width < 10 || height < 10) {
        continue;
      }
      if (drawn(display.capture(window))) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  std::cerr << command.front() << " showed nothing drawn: " << child.standardError() << '\n';
  return std::nullopt;
}

double millisecondsOf(const std::function<void()>& work, int times) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) {
    work();
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         times;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = vantorel::bench::countOption(argc, argv, "--runs", 5);
  const int frames = vantorel::bench::countOption(argc, argv, "--frames", 200);
  const int seconds = vantorel::bench::countOption(argc, argv, "--seconds", 60);
  const fs::path work = vantorel::bench::makeWorkFolder("vantorel-history-bench");
  const fs::path store = work / "state" / "vantorel-sensors" / "history.sqlite3";
  const auto now = std::chrono::floor<std::chrono::seconds>(vantorel::history::Clock::now());
  const auto madeStart = std::chrono::steady_clock::now();
  vantorel::testing::recordStretches(store, now, {{30 * 24h, 0s}});
  std::printf("store: 30 days of 5-s readings, folded: %.1f MB, made in %.1f s\n",
              static_cast<double>(fs::file_size(store)) / 1e6,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - madeStart).count());

  vantorel::gui_testing::XSession session(work / "servers");
  if (session.unavailable()) {
    std::cerr << "history_window_bench: " << *session.unavailable() << '\n';
    return 1;
  }
  const EnvironmentChanges environment{
      {"HOME", work.string()},
      {"XDG_CONFIG_HOME", (work / "config").string()},
      {"XDG_STATE_HOME", (work / "state").string()},
      {"XDG_RUNTIME_DIR", (work / "runtime").string()},
      {"VANTOREL_SENSORS_SYSFS_ROOT",
       (fs::path(VANTOREL_FIXTURES_DIR) / "sysfs" / "intel-laptop").string()},
      {"LANGUAGE", "en"},
      {"LC_ALL", "C.UTF-8"},
      {"ADW_DEBUG_COLOR_SCHEME", "prefer-light"},
      {"ADW_DEBUG_HIGH_CONTRAST", "0"},
  };
  // The default range is 24 hours; 30 days is asked for through the defaults file.
  fs::create_directories(work / "config" / "vantorel-sensors");
  std::ofstream(work / "config" / "vantorel-sensors" / "defaults.ini")
      << "[Defaults]\nsensors.history.range=30d\n";

  const std::string program = std::string(VANTOREL_BUILD_BIN_DIR) + "/vantorel-sensors";
  const std::uint32_t accent =
      vantorel::app::Palette::accent().resolveValue(vantorel::app::Appearance::light, false);
  const auto graphsDrawn = [accent](const vantorel::gui_testing::Image& image) {
    return vantorel::gui_testing::countColor(image, accent) > 400;
  };
  const auto contentDrawn = [](const vantorel::gui_testing::Image& image) {
    return image.width > 0 && image.at(image.width / 2, image.height / 2) != 0;
  };
  const std::string loadBefore = loadAverage();
  std::vector<double> history;
  std::vector<double> mainWindow;
  for (int run = 0; run < runs; ++run) {
    // Taken in turns, so that both see the same load.
    if (auto ms = startUntil({program, "--history"}, environment, work / "logs" / "history",
                             graphsDrawn)) {
      history.push_back(*ms);
    }
    if (auto ms = startUntil({program}, environment, work / "logs" / "main", contentDrawn)) {
      mainWindow.push_back(*ms);
    }
  }

  // One after the other (one instance per session bus): what following the 30 days costs
  // beyond the main window's own polling.
  const auto cpuOver = [&](const std::vector<std::string>& command, const std::string& name) {
    ChildProcess child(command, environment, work / "logs" / name);
    std::this_thread::sleep_for(3s);
    const double start = vantorel::bench::cpuSeconds(child.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return vantorel::bench::cpuSeconds(child.pid()) - start;
  };
  const double historyCpu = cpuOver({program, "--history"}, "history-long");
  const double mainCpu = cpuOver({program}, "main-long");

  // The redraw, in this process: the graphs of a 30-day reading at the window's width.
  setenv("DISPLAY", session.display().c_str(), 1);
  if (gtk_init_check() == FALSE) {
    std::cerr << "history_window_bench: GTK cannot open " << session.display() << '\n';
    return 1;
  }
  Gtk::init_gtkmm_internals();
  view::linux_backend::UserHistorySource source(store);
  const auto resolution = view::resolutionFor(view::HistoryRange::thirtyDays, graphWidth);
  const vantorel::history::HistoryQuery query{now - 30 * 24h, now, resolution};
  std::vector<vantorel::history::HistoryRow> rows;
  const double queryMs = millisecondsOf(
      [&] { rows = std::get<std::vector<vantorel::history::HistoryRow>>(source.rows(query)); }, 5);
  const double buildMs = millisecondsOf([&] { (void)view::buildGraphs(rows, resolution); }, 20);
  const auto graphs = view::buildGraphs(rows, resolution);
  std::vector<std::unique_ptr<vantorel::app::gtk::HistoryGraphArea>> areas;
  std::size_t points = 0;
  for (const auto& graph : graphs) {
    auto area = std::make_unique<vantorel::app::gtk::HistoryGraphArea>(
        [](std::string_view key) { return vantorel::presentation::localized(key); });
    area->show(graph, {query.from,
                       query.to,
                       view::HistoryRange::thirtyDays,
                       resolution,
                       {},
                       false,
                       vantorel::presentation::currentNumberLocale()});
    for (const auto& line : graph.lines) {
      for (const auto& segment : line.segments) {
        points += segment.size();
      }
    }
    areas.push_back(std::move(area));
  }
  auto surface =
      Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, graphWidth, graphHeight);
  std::vector<double> frameMs;
  std::vector<double> floorMs;
  for (int frame = 0; frame < frames; ++frame) {
    frameMs.push_back(millisecondsOf(
        [&] {
          for (auto& area : areas) {
            auto cr = Cairo::Context::create(surface);
            area->draw(cr, graphWidth, graphHeight);
          }
          surface->flush();
        },
        1));
    floorMs.push_back(millisecondsOf(
        [&] {
          for (const auto& graph : graphs) {
            auto cr = Cairo::Context::create(surface);
            cr->set_source_rgb(1, 1, 1);
            cr->paint();
            cr->set_source_rgb(0, 0.5, 0.5);
            const auto span = std::chrono::duration<double>(query.to - query.from).count();
            for (const auto& line : graph.lines) {
              bool first = true;
              for (const auto& segment : line.segments) {
                for (const auto& point : segment) {
                  const double x = graphWidth *
                                   std::chrono::duration<double>(point.at - query.from).count() /
                                   span;
                  const double y = graphHeight * (graph.scale.high - point.mean) /
                                   (graph.scale.high - graph.scale.low);
                  if (first) {
                    cr->move_to(x, y);
                    first = false;
                  } else {
                    cr->line_to(x, y);
                  }
                }
              }
              cr->stroke();
            }
          }
          surface->flush();
        },
        1));
  }

  std::printf("load before: %s\n\n", loadBefore.c_str());
  const double historyMedian = median(history);
  const double mainMedian = median(mainWindow);
  std::printf("start to first drawn frame (median of %d, taken in turns)\n", runs);
  std::printf("  history window, 30 days, graphs drawn  %9.1f ms\n", historyMedian);
  std::printf("  main window, content drawn (floor)     %9.1f ms\n", mainMedian);
  std::printf("  history / main = %.2fx (aim <= 1.3x)\n\n",
              mainMedian > 0 ? historyMedian / mainMedian : 0.0);
  std::printf(
      "30-day reading at %d px: %zu rows (%lld s each) queried in %.1f ms, "
      "graphs built in %.2f ms\n",
      graphWidth, rows.size(), static_cast<long long>(resolution.count()), queryMs, buildMs);
  std::printf("redraw of the %zu graphs (%zu points), median of %d frames\n", graphs.size(), points,
              frames);
  std::printf("  ours (scale, time axis, bands, lines)  %9.3f ms a frame (aim < 8 ms)\n",
              median(frameMs));
  std::printf("  floor (the same points, one plain line) %8.3f ms a frame\n", median(floorMs));
  std::printf("CPU over %d s open (user + system), one after the other\n", seconds);
  std::printf("  history window following 30 days      %9.1f ms (%.3f %% of one core)\n",
              historyCpu * 1000, 100 * historyCpu / seconds);
  std::printf("  main window (floor)                    %9.1f ms (%.3f %% of one core)\n",
              mainCpu * 1000, 100 * mainCpu / seconds);
  std::printf("\nload after: %s\n", loadAverage().c_str());
  areas.clear();
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
