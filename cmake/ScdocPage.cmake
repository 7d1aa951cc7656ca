# cmake -DSCDOC=<scdoc> -DSOURCE=<page.N.scd> -DOUTPUT=<page.N.gz> -DVERSION=<version>
#       -DSOURCE_DATE_EPOCH=<seconds> -P ScdocPage.cmake
# Writes one manual page: @PROJECT_VERSION@ in the source becomes VERSION, scdoc renders it
# (dated by SOURCE_DATE_EPOCH, so that builds of one release agree) and gzip compresses it
# as Debian wants it (-9, without name or time stamp).
file(READ "${SOURCE}" text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${page}.scd" "${text}")
set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${page}.scd" OUTPUT_FILE "${page}"
                RESULT_VARIABLE result)
file(REMOVE "${page}.scd")
if(NOT result EQUAL 0)
  file(REMOVE "${page}")
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
# No hyphenation, so that commands, paths and unit names stay whole and can be copied:
# scdoc says so before .TH, but the man macros' .TH switches hyphenation on again. Nor a
# line break after a name's own hyphen (groff allows one after every "-" by default).
file(READ "${page}" roff)
set(no_breaks [=[.nh
.if \n(.g .cflags 0 -\[hy]
]=])
string(FIND "${roff}" "\n.TH " title)
if(title EQUAL -1)
  message(FATAL_ERROR "scdoc wrote no .TH line for ${SOURCE}")
endif()
math(EXPR title "${title} + 1")
string(SUBSTRING "${roff}" ${title} -1 rest)
string(FIND "${rest}" "\n" title_end)
math(EXPR split "${title} + ${title_end} + 1")
string(SUBSTRING "${roff}" 0 ${split} head)
string(SUBSTRING "${roff}" ${split} -1 tail)
set(roff "${head}${no_breaks}${tail}")
file(WRITE "${page}" "${roff}")
execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
