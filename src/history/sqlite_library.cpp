#include "history/sqlite_library.hpp"

#include <dlfcn.h>

namespace vantorel::history {
namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

std::optional<SqliteLibrary> loadSqliteLibrary(const char* fileName) {
  // Local: its symbols stay out of the process's global scope, where they could stand in
  // for those of a copy that some other library links.
  void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return std::nullopt;
  }
  SqliteLibrary library;
  bool complete = true;
  // NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define VANTOREL_SQLITE_RESOLVE(name) complete = resolve(handle, #name, library.name) && complete;
  VANTOREL_SQLITE_FUNCTIONS(VANTOREL_SQLITE_RESOLVE)
#undef VANTOREL_SQLITE_RESOLVE
  if (!complete) {
    ::dlclose(handle);
    return std::nullopt;
  }
  return library;
}

}  // namespace

const SqliteLibrary* sqliteLibrary() {
  static const std::optional<SqliteLibrary> loaded = loadSqliteLibrary("libsqlite3.so.0");
  return loaded ? &*loaded : nullptr;
}

}  // namespace vantorel::history
