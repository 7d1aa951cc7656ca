// The programs' cryptography lives in a private module beside them, loaded while
// something holds it: a program that never checks or signs a client never maps
// libcrypto, and the agent unmaps it again between checks.

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>

#include "agent/identity/identity_crypto.hpp"
#include "agent/identity/identity_module_entry.hpp"

namespace vantorel::agent::identity {
namespace {

// The module's file, relative to the folder that holds the program's executable; the
// build tree and the installed tree have the same shape.
constexpr const char* moduleRelativePath =
    "../" VANTOREL_MODULE_DIR "/vantorel-sensors-identity.so";

struct Module {
  std::mutex mutex;
  void* handle = nullptr;
  const IdentityCrypto* crypto = nullptr;
  std::size_t holders = 0;
};

// Never destroyed: holders may let go during the process's exit.
Module& module() {
  static auto* const loaded = new Module;  // NOLINT(cppcoreguidelines-owning-memory)
  return *loaded;
}

// Found from the executable's own location, never from the environment, so nobody can
// make the program load code of their choosing.
std::string modulePath(std::string& error) {
  std::array<char, 4096> executable{};
  const ssize_t length = ::readlink("/proc/self/exe", executable.data(), executable.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= executable.size()) {
    error = "cannot find the program's own folder";
    return {};
  }
  std::string path(executable.data(), static_cast<std::size_t>(length));
  path.erase(path.rfind('/') + 1);
  return path + moduleRelativePath;
}

void release() {
  Module& loaded = module();
  const std::lock_guard lock(loaded.mutex);
  if (--loaded.holders == 0) {
    loaded.crypto = nullptr;
    ::dlclose(loaded.handle);
    loaded.handle = nullptr;
  }
}

}  // namespace

IdentityCryptoLoad loadIdentityCrypto() {
  Module& loaded = module();
  std::unique_lock lock(loaded.mutex);
  if (loaded.holders == 0) {
    std::string error;
    const std::string path = modulePath(error);
    if (path.empty()) {
      return {nullptr, error};
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return {nullptr, why != nullptr ? why : path + ": cannot be loaded"};
    }
    using Entry = const IdentityCrypto* (*)();
    auto* const entry =
        reinterpret_cast<Entry>(::dlsym(handle, VANTOREL_IDENTITY_MODULE_ENTRY));  // NOLINT
    const IdentityCrypto* crypto = entry != nullptr ? entry() : nullptr;
    if (crypto == nullptr) {
      ::dlclose(handle);
      return {nullptr, path + " is not this program's identity module"};
    }
    loaded.handle = handle;
    loaded.crypto = crypto;
  }
  ++loaded.holders;
  const IdentityCrypto* const crypto = loaded.crypto;
  // Unlocked first: should the holder itself not be made, its deleter runs at once.
  lock.unlock();
  // The deleter gives the hold back; the last one unloads the module.
  return {std::shared_ptr<const IdentityCrypto>(crypto, [](const IdentityCrypto*) { release(); }),
          {}};
}

}  // namespace vantorel::agent::identity
