#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/history/graph_series.hpp"
#include "app/history/history_range.hpp"

namespace vantorel::app::history_view {

// Looks up the text of a key in the user's language (presentation::localized in the
// program; tests pass their own).
using TextLookup = std::function<std::string(std::string_view key)>;

std::string_view graphTitleKey(GraphKind kind);
std::string_view rangeKey(HistoryRange range);

// A value of a graph of `kind` as the main window writes it: whole degrees with the
// locale's unit, or whole revolutions per minute grouped by the locale.
std::string valueText(GraphKind kind, double value, std::string_view localeId,
                      const TextLookup& text);

// The graph's figures under its title: "Minimum 41°C · Mean 47°C · Maximum 63°C".
std::string figuresText(const Graph& graph, std::string_view localeId, const TextLookup& text);

// What a screen reader says after the graph's title: the range, the lines (the fans'
// names) and the figures with the latest value, e.g. "Range: 24 hours. Minimum 41°C,
// Mean 47°C, Maximum 63°C, Latest 52°C."
std::string graphDescription(const Graph& graph, HistoryRange range, std::string_view localeId,
                             const TextLookup& text);

// The read-out at the pointer: `timeText`, then each line's value there (a band as its
// mean with the lowest and highest: "47°C (44°C–51°C)"), the fans by name. Lines without
// a point there are left out; empty when no line has one.
std::string pointerText(const Graph& graph, const std::vector<std::optional<GraphPoint>>& points,
                        std::string_view timeText, std::string_view localeId,
                        const TextLookup& text);

}  // namespace vantorel::app::history_view
