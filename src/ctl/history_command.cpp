/*
 * Turns a parsed history line into a time range and an output form, then prints the matching rows.
 * The request is checked completely without touching the history file, so a usage error comes
 * before anything is read. Printing hands the listing a callback that writes each piece of text to
 * the output stream.
 */
#include "ctl/history_command.hpp"

#include <ostream>
#include <string>
#include <system_error>

#include "history/when_text.hpp"

namespace vantorel::ctl {
namespace {

constexpr auto defaultSpan = std::chrono::hours{24};

}  // namespace

std::variant<HistoryRequest, UsageError> historyRequest(const ParsedCommand& command,
                                                        std::chrono::system_clock::time_point now) {
  HistoryRequest request;
  request.since = now - defaultSpan;
  request.until = now;
  // Both bounds are read against the same now, so two relative times keep their distance from each
  // other.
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
  // Defaults take part too: "--until 7d" alone ends before the default start of 24 hours ago and
  // is refused. Equal bounds pass.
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
  const auto failure =
      history::writeListing(file, {request.since, request.until, request.format, request.stats},
                            [&out](std::string_view text) { out << text; });
  if (failure) {
    err << "vantorel-sensorsctl: " << *failure << '\n';
    return 1;
  }
  // A failed write leaves the stream in a failed state, which gives status 1 without a message.
  return out ? 0 : 1;
}

}  // namespace vantorel::ctl
