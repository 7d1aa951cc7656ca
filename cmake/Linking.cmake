# Every program and module names only the shared libraries it calls into, so that a
# process maps (and relocates at start) no library it does not use; the linker's
# optimisation of the symbol tables shortens the dynamic linker's look-ups.
add_link_options(LINKER:--as-needed LINKER:-O1 LINKER:--hash-style=gnu)
# The relocations that only add the load address (vtables, typeinfo, tables of function
# pointers) packed into a bitmap: the window module's table of them shrinks from 100 KiB
# to 1, which the dynamic linker reads whole at every start and which then stays
# resident. glibc 2.36 reads them.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" VANTOREL_LINKER_PACKS_RELOCATIONS)
if(VANTOREL_LINKER_PACKS_RELOCATIONS)
  add_link_options(LINKER:-z,pack-relative-relocs)
endif()

# Every function in a section of its own: the linker can then drop those nothing calls and
# lay out the ones a program runs together (vantorel_lay_out_running_code below).
add_compile_options(-ffunction-sections)

# The toolchain's own linker script for a link of `kind` (SHARED_LIBRARY, MODULE_LIBRARY or
# EXECUTABLE) with the hardening Hardening.cmake adds, in `out`; empty when the linker prints
# none (not GNU ld) or the build has several configurations.
function(_vantorel_default_linker_script kind out)
  set(${out} "" PARENT_SCOPE)
  if(CMAKE_CONFIGURATION_TYPES)
    return()
  endif()
  set(flags)
  if(kind MATCHES "LIBRARY$")
    list(APPEND flags -shared)
  endif()
  if(NOT VANTOREL_SANITIZE AND NOT VANTOREL_FUZZ
     AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    list(APPEND flags "-Wl,-z,relro,-z,now")
  endif()
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/vantorel-linker-script-probe.cpp)
  file(WRITE ${probe} "int main() { return 0; }\n")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} -Wl,--verbose ${probe}
            -o ${CMAKE_BINARY_DIR}/CMakeFiles/vantorel-linker-script-probe
    OUTPUT_VARIABLE printed ERROR_QUIET RESULT_VARIABLE failed)
  # The script sits between two lines of equals signs.
  if(failed OR NOT printed MATCHES "\n=+\n(.*)\n=+\n")
    return()
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The functions that `target` runs in the window's process, listed by their mangled names
# in `list` (tools/start_functions.py writes it), go together at the front of its text, and
# code that nothing references is left out. The kernel pages in a file's code 64 KiB
# around each first touch: spread over the whole text, a few hundred functions keep
# nearly all of it resident; side by side, only their own stretch. They stay inside the
# one .text section (the toolchain's script with the list at the head of .text), where
# debuggers and valgrind look for functions. A name the build no longer has matches
# nothing, so a stale list costs memory, never correctness.
function(vantorel_lay_out_running_code target list)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  target_link_options(${target} PRIVATE LINKER:--gc-sections)
  get_target_property(kind ${target} TYPE)
  _vantorel_default_linker_script(${kind} script)
  string(REGEX MATCH "\n[ \t]*\.text[ \t]*:[ \t]*\n[ \t]*{\n" head "${script}")
  if(NOT head)
    message(STATUS "${target}: the linker's script has no .text to lay out; code left as it is")
    return()
  endif()
  file(STRINGS ${list} names REGEX "^[^#]")
  set(running "")
  foreach(name IN LISTS names)
    string(APPEND running "    *(.text.${name})\n")
  endforeach()
  # What else runs at every start goes right behind them: the static initialisers (and
  # main, which the compiler puts with them) and the C runtime's own entry code. The
  # toolchain's script has the functions the compiler judged cold (the .cold halves of
  # error paths) ahead of these, which would leave them in a stretch of code of their own.
  string(APPEND running "    *(.text.startup .text.startup.*)\n"
         "    *(.text.hot .text.hot.*)\n" "    *crt1.o(.text) *crtbegin*.o(.text)\n")
  string(REPLACE "${head}" "${head}${running}" script "${script}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}-running-code.ld)
  file(CONFIGURE OUTPUT ${file} CONTENT "${script}" @ONLY)
  target_link_options(${target} PRIVATE LINKER:-T,${file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
