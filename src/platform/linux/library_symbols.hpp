#pragma once

#include <dlfcn.h>

#include <cstdio>

namespace vantorel::platform::linux_backend {

// `function` set to the symbol `name` of a library that dlopen(3) gave; false when the
// library lacks it.
template <typename Function>
bool resolveSymbol(void* handle, const char* name, Function& function) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  return function != nullptr;
}

// The functions of a library the package depends on, loaded when first needed: opened with
// its symbols kept local (they must not stand in for the forwarders of the same names in
// the program), and `resolveAll(handle, functions)` fills the `Functions`, false when one
// is missing. Null when the library cannot be loaded or lacks a function, which is said on
// stderr: the installation is broken. Call it once (a static of the caller's) per type.
template <typename Functions, typename ResolveAll>
const Functions* loadDependency(const char* soname, ResolveAll resolveAll) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "vantorel-sensors: cannot load %s: %s\n", soname, ::dlerror());
    return nullptr;
  }
  static Functions functions;
  if (!resolveAll(handle, functions)) {
    std::fprintf(stderr, "vantorel-sensors: %s lacks a function the program needs\n", soname);
    return nullptr;
  }
  return &functions;
}

}  // namespace vantorel::platform::linux_backend
