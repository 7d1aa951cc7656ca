#include "history/linux/user_history.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "history/linux/private_store_files.hpp"

namespace vantorel::history::linux_backend {
namespace {

// A store appends a reading now and then and folds the oldest ones every few minutes: it
// works at the two ends of each table, a few pages deep, and needs no more cache than
// this. SQLite's default would keep up to 2 MiB of a long history resident, most of it
// read once by the integrity check at opening.
constexpr int appendingPageCacheKiB = 128;

}  // namespace

Say standardErrorSay(std::string_view programName) {
  return [prefix = std::string(programName) + ": "](std::string_view line) {
    std::fprintf(stderr, "%s%.*s\n", prefix.c_str(), static_cast<int>(line.size()), line.data());
  };
}

std::unique_ptr<HistoryStore> userHistoryStore(Say say, bool checkIntegrity) {
  // Without a home there is nowhere to keep readings: the empty name fails to open, which
  // the recorder reports once.
  return std::make_unique<HistoryStore>(HistoryStore::Settings{
      .file = defaultHistoryFile().value_or(std::filesystem::path()),
      .files = std::make_shared<PrivateStoreFiles>(),
      .say = std::move(say),
      .options = {.create = true,
                  .checkIntegrity = checkIntegrity,
                  .pageCacheKiB = appendingPageCacheKiB},
  });
}

std::unique_ptr<HistoryRecorder> userHistoryRecorder(std::string_view programName) {
  Say say = standardErrorSay(programName);
  return std::make_unique<HistoryRecorder>(userHistoryStore(say, /*checkIntegrity=*/true), say,
                                           [] { return Clock::now(); });
}

}  // namespace vantorel::history::linux_backend
