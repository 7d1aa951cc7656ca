/*
 * Wraps a prepared SQLite statement and turns result codes into store errors, with the library
 * reached through its table of resolved functions. The constructor keeps the prepare code instead
 * of throwing; after that, values are bound, step() runs the statement, columns are read from the
 * current row, and reset() readies it for another round. One object owns each handle and finalizes
 * it, and the library table must outlive that object.
 */
#include "history/sqlite_statement.hpp"

#include <utility>

namespace vantorel::history {

StoreError storeError(const SqliteLibrary& sql, sqlite3* db, int code, std::string_view doing) {
  // The low byte of an extended code is its primary code: 779 & 0xFF is 11, SQLITE_CORRUPT.
  const int primary = code & 0xFF;
  StoreProblem problem = StoreProblem::unavailable;
  // These two codes speak of the file's content; others, such as a busy database, stay
  // `unavailable` so that they do not pass for damage.
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    problem = StoreProblem::damaged;
  }
  std::string message(doing);
  message += ": ";
  // The connection's message names the detail when it is about this code; otherwise the
  // code's own text.
  if (db != nullptr && sql.sqlite3_extended_errcode(db) == code) {
    // The text belongs to the connection and a later call may overwrite it, so it is copied at
    // once.
    message += sql.sqlite3_errmsg(db);
  } else {
    message += sql.sqlite3_errstr(code);
  }
  return {.problem = problem, .message = std::move(message)};
}

Statement::Statement(const SqliteLibrary& sql, sqlite3* db, std::string_view text) : sql_(&sql) {
  prepareCode_ =
      sql.sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &statement_, nullptr);
}

Statement::~Statement() {
  if (statement_ != nullptr) {
    sql_->sqlite3_finalize(statement_);
  }
}

// The source is left with a null handle, so its destructor does not finalize the statement that
// moved here.
Statement::Statement(Statement&& other) noexcept
    : sql_(other.sql_),
      statement_(std::exchange(other.statement_, nullptr)),
      prepareCode_(other.prepareCode_) {}

// Parameter indexes start at 1, while the column indexes of the readers below start at 0.
void Statement::bind(int index, std::int64_t value) {
  sql_->sqlite3_bind_int64(statement_, index, value);
}

void Statement::bind(int index, const std::optional<double>& value) {
  if (value) {
    sql_->sqlite3_bind_double(statement_, index, *value);
  } else {
    sql_->sqlite3_bind_null(statement_, index);
  }
}

void Statement::bind(int index, const std::optional<std::int64_t>& value) {
  if (value) {
    sql_->sqlite3_bind_int64(statement_, index, *value);
  } else {
    sql_->sqlite3_bind_null(statement_, index);
  }
}

void Statement::bindBlob(int index, std::string_view bytes) {
  // A null destructor (SQLITE_STATIC): the caller keeps the bytes until the step.
  sql_->sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

int Statement::step() {
  return sql_->sqlite3_step(statement_);
}

void Statement::reset() {
  // Resetting alone keeps the bindings; clearing them makes a parameter that is not bound again
  // NULL instead of its previous value.
  sql_->sqlite3_reset(statement_);
  sql_->sqlite3_clear_bindings(statement_);
}

bool Statement::isNull(int column) const {
  return sql_->sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
  return sql_->sqlite3_column_int64(statement_, column);
}

double Statement::real(int column) const {
  return sql_->sqlite3_column_double(statement_, column);
}

std::optional<double> Statement::optionalReal(int column) const {
  // SQLite reads NULL as 0.0, so without this check an absent value would look like a real zero.
  if (isNull(column)) {
    return std::nullopt;
  }
  return real(column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
  if (isNull(column)) {
    return std::nullopt;
  }
  return integer(column);
}

// The view points into SQLite's memory and holds only until the next step, reset or finalize; copy
// the bytes to keep them longer.
std::string_view Statement::blob(int column) const {
  const void* data = sql_->sqlite3_column_blob(statement_, column);
  const int size = sql_->sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) {
    return {};
  }
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::string_view Statement::text(int column) const {
  // Fetched before the size, because this call may convert the value to text and the byte count
  // must be that of the result.
  const unsigned char* data = sql_->sqlite3_column_text(statement_, column);
  const int size = sql_->sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) {
    return {};
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): SQLite's text is UTF-8 bytes
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

int execute(const SqliteLibrary& sql, sqlite3* db, const char* text) {
  // Runs each statement in `text` in turn, stopping at the first error. No message is requested,
  // so there is none to free.
  return sql.sqlite3_exec(db, text, nullptr, nullptr, nullptr);
}

}  // namespace vantorel::history
