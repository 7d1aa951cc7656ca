#pragma once

namespace vantorel::platform::linux_backend {

// Whether this code is built with AddressSanitizer, which brings a malloc of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool builtWithAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool builtWithAddressSanitizer = true;
#else
inline constexpr bool builtWithAddressSanitizer = false;
#endif
#else
inline constexpr bool builtWithAddressSanitizer = false;
#endif

}  // namespace vantorel::platform::linux_backend
