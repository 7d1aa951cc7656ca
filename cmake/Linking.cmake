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

# The functions that `target` runs in the window's process, listed by their mangled names
# in `list` (tools/start_functions.py writes it), go together at the front of its text, and
# code that nothing references is left out. The kernel pages in a file's code 64 KiB
# around each first touch: spread over the whole text, a few hundred functions keep
# nearly all of it resident; side by side, only their own stretch. A name the build no
# longer has matches nothing, so a stale list costs memory, never correctness.
function(vantorel_lay_out_running_code target list)
  file(STRINGS ${list} names REGEX "^[^#]")
  set(script "SECTIONS\n{\n  .text.running :\n  {\n")
  foreach(name IN LISTS names)
    string(APPEND script "    *(.text.${name})\n")
  endforeach()
  string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}-running-code.ld)
  file(CONFIGURE OUTPUT ${file} CONTENT "${script}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  target_link_options(${target} PRIVATE LINKER:--gc-sections LINKER:-T,${file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
