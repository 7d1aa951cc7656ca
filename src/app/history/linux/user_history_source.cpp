#include "app/history/linux/user_history_source.hpp"

#include <sys/stat.h>

#include <optional>
#include <system_error>
#include <utility>

#include "history/history_listing.hpp"
#include "history/linux/private_store_files.hpp"
#include "platform/linux/atomic_file.hpp"

namespace vantorel::app::history_view::linux_backend {
namespace {

std::optional<UserHistorySource::FileIdentity> identityOf(const std::filesystem::path& file) {
  struct stat facts {};
  if (file.empty() || ::stat(file.c_str(), &facts) != 0) {
    return std::nullopt;
  }
  return UserHistorySource::FileIdentity{facts.st_dev, facts.st_ino};
}

}  // namespace

UserHistorySource::UserHistorySource()
    : UserHistorySource(
          history::linux_backend::defaultHistoryFile().value_or(std::filesystem::path())) {}

UserHistorySource::UserHistorySource(std::filesystem::path file) : file_(std::move(file)) {}

UserHistorySource::~UserHistorySource() = default;

std::variant<std::vector<history::HistoryRow>, std::string> UserHistorySource::rows(
    const history::HistoryQuery& query) {
  // A recorder that finds the file damaged sets it aside under another name and starts a
  // new one: an open connection would go on reading the old file, so the name is looked
  // up on every call and a different file is opened afresh.
  const auto identity = identityOf(file_);
  if (!identity) {
    database_.reset();
    return std::vector<history::HistoryRow>{};
  }
  if (database_ && *identity != openedFile_) {
    database_.reset();
  }
  if (!database_) {
    auto opened = history::HistoryDatabase::open(file_, {.create = false});
    if (auto* error = std::get_if<history::StoreError>(&opened)) {
      return error->message;
    }
    database_ = std::move(std::get<std::unique_ptr<history::HistoryDatabase>>(opened));
    // Replaced between the look-up and the open, the file differs from this one at the
    // next call and is opened again then.
    openedFile_ = *identity;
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
