#pragma once

#include <optional>

#include "history/sqlite_statement.hpp"

namespace vantorel::history {

// The layout this program writes, kept in the file's user_version.
//   1: readings only, their fans as a comma-separated text.
//   2: fans as varint BLOBs with their count, and the minute rows.
inline constexpr int currentSchemaVersion = 2;

// The error for a file of a layout newer than this program's.
StoreError newerFormatError(int version);

// Brings the file to the current layout: creates it in an empty file, migrates an older
// one in one transaction without losing a reading. An error for a newer file, which is
// left untouched. `version` is the file's user_version as read.
std::optional<StoreError> upgradeSchema(const SqliteLibrary& sql, sqlite3* db, int version);

}  // namespace vantorel::history
