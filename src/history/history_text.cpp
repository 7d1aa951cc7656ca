/*
 * Turns stored rows into text, either as CSV with a header line or as one JSON line per row. The
 * header and the CSV lines are built by separate functions that walk the same column order, so
 * both must get the same `fans` and `stats`, or cells no longer sit under their names. CSV cells
 * are formatted here from the row's summaries, while JSON goes through a snapshot of the row and
 * the snapshot encoder.
 */
#include "history/history_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "history/row_folding.hpp"
#include "sensors/snapshot_json.hpp"
#include "text/internet_date_time.hpp"

namespace vantorel::history {
namespace {

constexpr std::array<const char*, 3> temperatureNames{"chipCelsius", "ssdCelsius",
                                                      "batteryCelsius"};

// The number as the snapshot's JSON writer puts it: the shortest text that reads back to
// the same double, with ".0" on a whole number.
void appendNumber(std::string& line, double value) {
  // The shortest form of a finite double takes at most 24 characters, so 32 leave room.
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  const std::string_view text(buffer.data(), error == std::errc{} ? end - buffer.data() : 0);
  line += text;
  // Text with an exponent already reads as a floating-point number: 1e+20 stays as it is, while 45
  // becomes 45.0.
  if (text.find_first_of(".e") == std::string_view::npos) {
    line += ".0";
  }
}

void appendTemperature(std::string& line, const std::optional<Summary>& summary,
                       double Summary::*part) {
  // The comma is written even when the value is absent, so that the empty cell keeps later cells
  // in their columns.
  line += ',';
  if (summary) {
    // Rounds to tenths: 45.26 becomes 452.6, then 453, then 45.3.
    appendNumber(line, std::round((*summary).*part * 10) / 10);
  }
}

void appendFan(std::string& line, const HistoryRow& row, std::size_t index, double Summary::*part) {
  line += ',';
  // A row may have fewer fans than there are columns: with `fans` at 3 and two fans in the row,
  // the third cell stays empty.
  if (index < row.fanRPM.size()) {
    std::array<char, 24> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            std::llround(row.fanRPM[index].*part));
    line.append(buffer.data(), error == std::errc{} ? end : buffer.data());
  }
}

std::string fanName(std::size_t index) {
  return "fan" + std::to_string(index + 1) + "RPM";
}

}  // namespace

std::string csvHeader(std::size_t fans, bool stats) {
  std::string header = "date";
  for (const char* name : temperatureNames) {
    header += ',';
    header += name;
  }
  for (std::size_t index = 0; index < fans; ++index) {
    header += ',' + fanName(index);
  }
  if (stats) {
    // Minimum and maximum stand side by side for each name; csvLine appends its cells in the same
    // pairs.
    for (const char* name : temperatureNames) {
      header += std::string(",") + name + "Min," + name + "Max";
    }
    for (std::size_t index = 0; index < fans; ++index) {
      header += ',' + fanName(index) + "Min," + fanName(index) + "Max";
    }
  }
  header += '\n';
  return header;
}

std::optional<std::string> csvLine(const HistoryRow& row, std::size_t fans, bool stats) {
  std::string line;
  line.reserve(96);
  // The date comes first, so a failure gives up the line before any cell is formatted.
  if (!text::appendInternetDateTime(line, row.date)) {
    return std::nullopt;
  }
  const std::array<const std::optional<Summary>*, 3> temperatures{&row.chipCelsius, &row.ssdCelsius,
                                                                  &row.batteryCelsius};
  for (const auto* temperature : temperatures) {
    appendTemperature(line, *temperature, &Summary::mean);
  }
  for (std::size_t index = 0; index < fans; ++index) {
    appendFan(line, row, index, &Summary::mean);
  }
  if (stats) {
    for (const auto* temperature : temperatures) {
      appendTemperature(line, *temperature, &Summary::min);
      appendTemperature(line, *temperature, &Summary::max);
    }
    for (std::size_t index = 0; index < fans; ++index) {
      appendFan(line, row, index, &Summary::min);
      appendFan(line, row, index, &Summary::max);
    }
  }
  line += '\n';
  return line;
}

std::optional<std::string> jsonLine(const HistoryRow& row) {
  // The snapshot has one value per sensor, so the row's minimum, maximum and count do not reach
  // the JSON.
  auto json = sensors::encodeSnapshot(snapshotOfRow(row));
  if (!json) {
    return std::nullopt;
  }
  *json += '\n';
  return json;
}

}  // namespace vantorel::history
