/*
 * Writes the words and figures that accompany a graph: under its title, for a screen reader, and
 * at the pointer. Numbers all pass through valueText, so a value reads the same in each of these
 * texts. Patterns and names come from the caller's lookup, and the finished number is put into the
 * pattern afterwards. The visible texts separate their parts with a middle dot, the spoken
 * description with commas and full stops.
 */
#include "app/history/graph_texts.hpp"

#include <cmath>
#include <cstdint>
#include <span>

#include "presentation/formatting.hpp"
#include "presentation/text_keys.hpp"

namespace vantorel::app::history_view {

namespace text_keys = presentation::text_keys;
using presentation::formatWithString;

namespace {

constexpr std::string_view partSeparator = " \u00B7 ";

// The separator goes in only once there is text before it, so empty parts at the start leave no
// separator behind.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string result;
  for (const auto& part : parts) {
    if (!result.empty()) {
      result += separator;
    }
    result += part;
  }
  return result;
}

// Formats each number first and then puts it into the looked-up pattern, in the fixed order
// minimum, mean, maximum and, if asked for, latest.
std::vector<std::string> figureParts(const Graph& graph, std::string_view localeId,
                                     const TextLookup& text, bool withLatest) {
  const auto value = [&](std::string_view key, double number) {
    return formatWithString(text(key), valueText(graph.kind, number, localeId, text));
  };
  std::vector<std::string> parts{value(text_keys::historyMinimum, graph.figures.min),
                                 value(text_keys::historyMean, graph.figures.mean),
                                 value(text_keys::historyMaximum, graph.figures.max)};
  if (withLatest) {
    parts.push_back(value(text_keys::historyLatest, graph.figures.latest));
  }
  return parts;
}

// Indexes start at 0 but names at 1: index 0 is named with "1".
std::string fanName(std::size_t index, const TextLookup& text) {
  return formatWithString(text(text_keys::historyFan), std::to_string(index + 1));
}

}  // namespace

std::string_view graphTitleKey(GraphKind kind) {
  switch (kind) {
    case GraphKind::chip:
      return text_keys::historyChip;
    case GraphKind::ssd:
      return text_keys::historySsd;
    case GraphKind::battery:
      return text_keys::historyBattery;
    case GraphKind::fans:
      return text_keys::historyFans;
  }
  // Reached only by a value outside the enumeration. A new kind needs its own case above, or it
  // would be titled as the chip.
  return text_keys::historyChip;
}

std::string_view rangeKey(HistoryRange range) {
  switch (range) {
    case HistoryRange::tenMinutes:
      return text_keys::historyTenMinutes;
    case HistoryRange::oneHour:
      return text_keys::historyOneHour;
    case HistoryRange::oneDay:
      return text_keys::historyOneDay;
    case HistoryRange::sevenDays:
      return text_keys::historySevenDays;
    case HistoryRange::thirtyDays:
      return text_keys::historyThirtyDays;
  }
  return text_keys::historyOneHour;
}

std::string valueText(GraphKind kind, double value, std::string_view localeId,
                      const TextLookup& text) {
  if (kind != GraphKind::fans) {
    return presentation::formatTemperature(value, localeId);
  }
  // Rounding an infinity or NaN to an integer has no defined result, so such a value is written as
  // 0. Halves round away from zero: 1234.5 becomes 1235.
  const std::int64_t rpm = std::isfinite(value) ? std::llround(value) : 0;
  // The formatter takes a list of speeds; the span presents this one number as a list of one.
  return presentation::formatFanSpeeds(std::span(&rpm, 1), localeId, text(text_keys::rpm));
}

std::string figuresText(const Graph& graph, std::string_view localeId, const TextLookup& text) {
  return joined(figureParts(graph, localeId, text, /*withLatest=*/false), partSeparator);
}

// Only a graph of fans lists its lines by name; the other kinds have a single line, which the
// title already names.
std::string graphDescription(const Graph& graph, HistoryRange range, std::string_view localeId,
                             const TextLookup& text) {
  std::string description =
      formatWithString(text(text_keys::historyRangeIs), text(rangeKey(range)));
  description += ". ";
  if (graph.kind == GraphKind::fans) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < graph.lines.size(); ++i) {
      names.push_back(fanName(i, text));
    }
    description += joined(names, ", ") + ". ";
  }
  description += joined(figureParts(graph, localeId, text, /*withLatest=*/true), ", ") + ".";
  return description;
}

// `points` must have an entry for each line in the graph's order, as pointsAt returns them: the
// position gives the fan its number, so absent entries are skipped here and not removed
// beforehand.
std::string pointerText(const Graph& graph, const std::vector<std::optional<GraphPoint>>& points,
                        std::string_view timeText, std::string_view localeId,
                        const TextLookup& text) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!points[i]) {
      continue;
    }
    const GraphPoint& point = *points[i];
    std::string part;
    if (graph.kind == GraphKind::fans) {
      part = fanName(i, text);
      part += ' ';
    }
    part += valueText(graph.kind, point.mean, localeId, text);
    const std::string low = valueText(graph.kind, point.min, localeId, text);
    const std::string high = valueText(graph.kind, point.max, localeId, text);
    // Compares the written texts, not the numbers, so a band too narrow to show gets no brackets:
    // fan speeds from 1199.8 to 1200.2 both read 1200.
    if (low != high) {
      part.append(" (").append(low).append("\u2013").append(high).append(")");
    }
    parts.push_back(std::move(part));
  }
  // Without a value the time is left out too, so the caller gets an empty text and not a lone
  // time.
  if (parts.empty()) {
    return {};
  }
  return std::string(timeText) + std::string(partSeparator) + joined(parts, partSeparator);
}

}  // namespace vantorel::app::history_view
