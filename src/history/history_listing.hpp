#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "history/history_row.hpp"

namespace vantorel::history {

enum class ListingFormat { csv, jsonl };

// The stored rows of a stretch of time, both ends included, oldest first, as text: CSV
// (history_text's form, with the header; `stats` adds the lowest and highest columns) or
// JSON lines. What `vantorel-sensorsctl history` prints and the history window exports.
struct Listing {
  Clock::time_point from{};
  Clock::time_point to{};
  ListingFormat format = ListingFormat::csv;
  bool stats = false;
};

// Hands the listing of `file` to `write` in pieces of some tens of kilobytes. A file that
// does not exist yet holds no rows. Absent when all was written; otherwise why not, in one
// line (what was written before the failure stays written).
std::optional<std::string> writeListing(const std::filesystem::path& file, const Listing& listing,
                                        const std::function<void(std::string_view)>& write);

}  // namespace vantorel::history
