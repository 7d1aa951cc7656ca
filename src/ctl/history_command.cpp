#include "ctl/history_command.hpp"

#include <ostream>
#include <string>
#include <system_error>

#include "history/history_database.hpp"
#include "history/history_text.hpp"
#include "history/when_text.hpp"

namespace vantorel::ctl {
namespace {

constexpr auto defaultSpan = std::chrono::hours{24};
// Rows are written out in pieces of about this size.
constexpr std::size_t outputChunk = std::size_t{64} * 1024;

}  // namespace

std::variant<HistoryRequest, UsageError> historyRequest(const ParsedCommand& command,
                                                        std::chrono::system_clock::time_point now) {
  HistoryRequest request;
  request.since = now - defaultSpan;
  request.until = now;
  for (const auto& [name, target] :
       {std::pair{"--since", &request.since}, std::pair{"--until", &request.until}}) {
    if (const auto text = command.value(name)) {
      const auto when = history::parseWhen(*text, now);
      if (!when) {
        return UsageError{std::string(name) + " takes a duration (90s, 10m, 2h, 7d) or an ISO " +
                          "8601 time (2025-03-04T05:06:07Z), not " + std::string(*text)};
      }
      *target = *when;
    }
  }
  if (request.since > request.until) {
    return UsageError{"--since is later than --until"};
  }
  if (const auto format = command.value("--format")) {
    if (*format == "jsonl") {
      request.format = HistoryFormat::jsonl;
    } else if (*format != "csv") {
      return UsageError{"--format must be csv or jsonl, not " + std::string(*format)};
    }
  }
  request.stats = command.value("--stats").has_value();
  if (request.stats && request.format != HistoryFormat::csv) {
    return UsageError{"--stats goes with --format csv"};
  }
  return request;
}

int runHistory(const HistoryRequest& request, const std::filesystem::path& file, std::ostream& out,
               std::ostream& err) {
  const auto fail = [&err](const std::string& message) {
    err << "vantorel-sensorsctl: " << message << '\n';
    return 1;
  };
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) {
    if (request.format == HistoryFormat::csv) {
      out << history::csvHeader(0, request.stats);
    }
    return 0;
  }
  auto opened = history::HistoryDatabase::open(file, {.create = false});
  if (auto* error = std::get_if<history::StoreError>(&opened)) {
    return fail("cannot read the history: " + error->message);
  }
  history::HistoryDatabase& database = *std::get<std::unique_ptr<history::HistoryDatabase>>(opened);

  std::size_t fans = 0;
  if (request.format == HistoryFormat::csv) {
    auto most = database.mostFans(request.since, request.until);
    if (auto* error = std::get_if<history::StoreError>(&most)) {
      return fail("cannot read the history: " + error->message);
    }
    fans = std::get<std::size_t>(most);
  }
  std::string text;
  if (request.format == HistoryFormat::csv) {
    text = history::csvHeader(fans, request.stats);
  }
  bool unwritable = false;
  const auto failure =
      database.forEachRow(request.since, request.until, [&](const history::HistoryRow& row) {
        const auto line = request.format == HistoryFormat::csv
                              ? history::csvLine(row, fans, request.stats)
                              : history::jsonLine(row);
        if (!line) {
          unwritable = true;
          return;
        }
        text += *line;
        if (text.size() >= outputChunk) {
          out << text;
          text.clear();
        }
      });
  out << text;
  if (failure) {
    return fail("cannot read the history: " + failure->message);
  }
  if (unwritable) {
    return fail("the history holds a row that cannot be written (a date beyond year 9999)");
  }
  return out ? 0 : 1;
}

}  // namespace vantorel::ctl
