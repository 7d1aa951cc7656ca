// The window's reader of the history file, over real store files: it never makes the
// file, and it follows the name when a recorder sets a damaged file aside and starts anew.
#include "app/history/linux/user_history_source.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <variant>
#include <vector>

#include "history_fixture.hpp"
#include "temporary_folder.hpp"

namespace vantorel::app::history_view::linux_backend {
namespace {

using namespace std::chrono_literals;
using history::Clock;

const Clock::time_point now{std::chrono::seconds{1'800'000'000}};
const history::HistoryQuery lastHour{now - 1h, now, 5s};

std::size_t rowCount(UserHistorySource& source) {
  auto rows = source.rows(lastHour);
  if (const auto* error = std::get_if<std::string>(&rows)) {
    ADD_FAILURE() << *error;
    return 0;
  }
  return std::get<std::vector<history::HistoryRow>>(rows).size();
}

// Moves the file and its companions (the write-ahead log, the shared memory index) aside,
// as a recorder does with a damaged file.
void setAside(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path from = file.string() + suffix;
    if (std::filesystem::exists(from)) {
      std::filesystem::rename(from, file.string() + ".damaged" + suffix);
    }
  }
}

TEST(UserHistorySourceTest, FollowsTheNameThroughAFileSetAsideAndOneRemoved) {
  vantorel::testing::TemporaryFolder folder;
  const auto file = folder.path() / "history.sqlite3";
  UserHistorySource source(file);

  EXPECT_EQ(rowCount(source), 0u);
  EXPECT_FALSE(std::filesystem::exists(file)) << "reading never makes the file";

  // The last 10 minutes, every 5 s, both ends included.
  vantorel::testing::recordStretches(file, now, {{10min, 0s}});
  EXPECT_EQ(rowCount(source), 121u);

  setAside(file);
  vantorel::testing::recordStretches(file, now, {{1min, 0s}});
  EXPECT_EQ(rowCount(source), 13u) << "the new file, not the one set aside";

  std::filesystem::remove(file);
  EXPECT_EQ(rowCount(source), 0u) << "a file that is gone holds no rows";

  vantorel::testing::recordStretches(file, now, {{2min, 0s}});
  EXPECT_EQ(rowCount(source), 25u);
}

}  // namespace
}  // namespace vantorel::app::history_view::linux_backend
