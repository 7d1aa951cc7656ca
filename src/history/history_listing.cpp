/*
 * Turns the stored rows of a time range into CSV or JSON lines, handing the text on in chunks so
 * that the whole listing is never held in one string. CSV takes a pass of its own first, since the
 * header needs the number of fan columns before any row.
 */
#include "history/history_listing.hpp"

#include <system_error>

#include "history/history_database.hpp"
#include "history/history_text.hpp"

namespace vantorel::history {

namespace {

// Rows are handed on in pieces of about this size.
constexpr std::size_t outputChunk = std::size_t{64} * 1024;

}  // namespace

std::optional<std::string> writeListing(const std::filesystem::path& file, const Listing& listing,
                                        const std::function<void(std::string_view)>& write) {
  const bool csv = listing.format == ListingFormat::csv;
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) {
    if (csv) {
      write(csvHeader(0, listing.stats));
    }
    return std::nullopt;
  }
  // With `create` off, a file that vanishes after the check above gives an error, not a new empty
  // database.
  auto opened = HistoryDatabase::open(file, {.create = false});
  if (auto* error = std::get_if<StoreError>(&opened)) {
    return "cannot read the history: " + error->message;
  }
  HistoryDatabase& database = *std::get<std::unique_ptr<HistoryDatabase>>(opened);

  std::size_t fans = 0;
  if (csv) {
    auto most = database.mostFans(listing.from, listing.to);
    if (auto* error = std::get_if<StoreError>(&most)) {
      return "cannot read the history: " + error->message;
    }
    fans = std::get<std::size_t>(most);
  }
  std::string text;
  if (csv) {
    text = csvHeader(fans, listing.stats);
  }
  bool unwritable = false;
  const auto failure = database.forEachRow(listing.from, listing.to, [&](const HistoryRow& row) {
    const auto line = csv ? csvLine(row, fans, listing.stats) : jsonLine(row);
    if (!line) {
      // The visitor cannot stop the walk: this row is left out, later ones are still written, and
      // the error comes at the end.
      unwritable = true;
      return;
    }
    text += *line;
    if (text.size() >= outputChunk) {
      write(text);
      text.clear();
    }
  });
  // Hands on the remainder below the chunk size, also after a failure.
  write(text);
  if (failure) {
    return "cannot read the history: " + failure->message;
  }
  if (unwritable) {
    return "the history holds a row that cannot be written (a date beyond year 9999)";
  }
  return std::nullopt;
}

}  // namespace vantorel::history
