#pragma once

#include <sqlite3.h>

#include <optional>

namespace vantorel::history {

// The functions of libsqlite3 that the store uses, each as sqlite3.h declares it. Listed
// once here, for the struct's members and for their lookup.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): one list for two expansions
#define VANTOREL_SQLITE_FUNCTIONS(X) \
  X(sqlite3_open_v2)                 \
  X(sqlite3_close_v2)                \
  X(sqlite3_extended_result_codes)   \
  X(sqlite3_busy_timeout)            \
  X(sqlite3_exec)                    \
  X(sqlite3_free)                    \
  X(sqlite3_prepare_v2)              \
  X(sqlite3_step)                    \
  X(sqlite3_reset)                   \
  X(sqlite3_clear_bindings)          \
  X(sqlite3_finalize)                \
  X(sqlite3_bind_int64)              \
  X(sqlite3_bind_double)             \
  X(sqlite3_bind_null)               \
  X(sqlite3_bind_blob)               \
  X(sqlite3_bind_text)               \
  X(sqlite3_column_type)             \
  X(sqlite3_column_int64)            \
  X(sqlite3_column_double)           \
  X(sqlite3_column_blob)             \
  X(sqlite3_column_bytes)            \
  X(sqlite3_column_text)             \
  X(sqlite3_errmsg)                  \
  X(sqlite3_errstr)                  \
  X(sqlite3_extended_errcode)

// libsqlite3's functions, resolved from the loaded library: call them as
// `sql.sqlite3_step(…)`. Only the programs that keep or read the history load it, so the
// agent and the ctl tool's other commands never map it.
struct SqliteLibrary {
  // NOLINTNEXTLINE(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): a declaration
#define VANTOREL_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
  VANTOREL_SQLITE_FUNCTIONS(VANTOREL_SQLITE_MEMBER)
#undef VANTOREL_SQLITE_MEMBER
};

// libsqlite3 (libsqlite3.so.0), loaded on the first call and kept for the process's life;
// null when the library, or any function listed above, cannot be had. Safe from any thread.
const SqliteLibrary* sqliteLibrary();

}  // namespace vantorel::history
