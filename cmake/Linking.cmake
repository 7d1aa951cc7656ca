# Every program and module names only the shared libraries it calls into, so that a
# process maps (and relocates at start) no library it does not use; the linker's
# optimisation of the symbol tables shortens the dynamic linker's look-ups.
add_link_options(LINKER:--as-needed LINKER:-O1 LINKER:--hash-style=gnu)
