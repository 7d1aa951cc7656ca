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
