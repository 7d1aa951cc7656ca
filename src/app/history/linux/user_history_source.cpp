#include "app/history/linux/user_history_source.hpp"

#include <system_error>
#include <utility>

#include "history/history_listing.hpp"
#include "history/linux/private_store_files.hpp"
#include "platform/linux/atomic_file.hpp"

namespace vantorel::app::history_view::linux_backend {

UserHistorySource::UserHistorySource()
    : UserHistorySource(
          history::linux_backend::defaultHistoryFile().value_or(std::filesystem::path())) {}

UserHistorySource::UserHistorySource(std::filesystem::path file) : file_(std::move(file)) {}

UserHistorySource::~UserHistorySource() = default;

std::variant<std::vector<history::HistoryRow>, std::string> UserHistorySource::rows(
    const history::HistoryQuery& query) {
  if (!database_) {
    std::error_code ignored;
    if (file_.empty() || !std::filesystem::exists(file_, ignored)) {
      return std::vector<history::HistoryRow>{};
    }
    auto opened = history::HistoryDatabase::open(file_, {.create = false});
    if (auto* error = std::get_if<history::StoreError>(&opened)) {
      return error->message;
    }
    database_ = std::move(std::get<std::unique_ptr<history::HistoryDatabase>>(opened));
  }
  auto result = history::queryHistory(*database_, query);
  if (auto* error = std::get_if<history::StoreError>(&result)) {
    // Opened afresh next time: the recorder may have set a damaged file aside meanwhile.
    database_.reset();
    return error->message;
  }
  return std::move(std::get<std::vector<history::HistoryRow>>(result));
}

std::optional<std::string> UserHistorySource::exportCsv(history::Clock::time_point from,
                                                        history::Clock::time_point to,
                                                        const std::filesystem::path& target) {
  if (target.filename().empty()) {
    return "no file name was given";
  }
  std::string text;
  if (auto failure = history::writeListing(file_, {from, to, history::ListingFormat::csv, false},
                                           [&text](std::string_view part) { text += part; })) {
    return failure;
  }
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (auto failure =
          platform::linux_backend::replaceFile(folder, target.filename().string(), text)) {
    return failure->message;
  }
  return std::nullopt;
}

}  // namespace vantorel::app::history_view::linux_backend
