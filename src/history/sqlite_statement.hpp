#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/sqlite_library.hpp"
#include "history/store_error.hpp"

namespace vantorel::history {

// The store's error for a result code of SQLite, with SQLite's own text.
StoreError storeError(const SqliteLibrary& sql, sqlite3* db, int code, std::string_view doing);

// A prepared statement, finalised with the object. Values are always bound as parameters.
class Statement {
 public:
  Statement(const SqliteLibrary& sql, sqlite3* db, std::string_view text);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;

  // SQLITE_OK when it was prepared, else the error code.
  int prepared() const { return prepareCode_; }

  void bind(int index, std::int64_t value);
  void bind(int index, const std::optional<double>& value);
  void bind(int index, const std::optional<std::int64_t>& value);
  // The bytes must outlive the next step().
  void bindBlob(int index, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Ready to run again, with no values bound.
  void reset();

  bool isNull(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  std::optional<double> optionalReal(int column) const;
  std::optional<std::int64_t> optionalInteger(int column) const;
  std::string_view blob(int column) const;
  std::string_view text(int column) const;

 private:
  const SqliteLibrary* sql_;
  sqlite3_stmt* statement_ = nullptr;
  int prepareCode_ = SQLITE_OK;
};

// Runs statements that take no values and return no rows; SQLITE_OK or the error code.
int execute(const SqliteLibrary& sql, sqlite3* db, const char* text);

}  // namespace vantorel::history
