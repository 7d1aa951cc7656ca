if(VANTOREL_SANITIZE)
  set(_vantorel_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${_vantorel_san})
  add_link_options(${_vantorel_san})
endif()

# Fuzz builds instrument every library for coverage, so the fuzzer sees into the
# parsers and not just into the harness.
if(VANTOREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
