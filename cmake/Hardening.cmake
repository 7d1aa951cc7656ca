# Debian's hardening flags for optimised builds: fortified libc calls, the strong stack
# protector, and relocations that become read-only once the program has started (full
# RELRO with immediate binding). Debug, sanitizer and fuzz builds leave them out: the
# fortified calls need optimisation, and the sanitizers bring checks of their own.
if(NOT VANTOREL_SANITIZE AND NOT VANTOREL_FUZZ)
  set(_vantorel_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options(
    "$<${_vantorel_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong>")
  add_link_options("$<${_vantorel_optimised}:LINKER:-z,relro,-z,now>")
endif()
