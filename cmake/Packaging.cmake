# The Debian package: `cpack -G DEB` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr. The dependencies are read from the shared libraries the
# binaries link (dpkg-shlibdeps), so they follow what the build used.
#
# Other parts of the build hook into the packaging run with scripts that CPack runs on the
# staged tree before it is packed (CPACK_PRE_BUILD_SCRIPTS): from any folder, append them
# to the global property VANTOREL_CPACK_PRE_BUILD_SCRIPTS,
#   set_property(GLOBAL APPEND PROPERTY VANTOREL_CPACK_PRE_BUILD_SCRIPTS <script>)
# or, from the top folder, to CPACK_PRE_BUILD_SCRIPTS itself before this file is included.
# Nothing here overwrites either.

set(VANTOREL_DEBIAN_VERSION ${PROJECT_VERSION}-${VANTOREL_PACKAGE_RELEASE})

# The files Debian wants in /usr/share/doc/<package>: the machine-readable copyright and
# the changelog, compressed the way dpkg does it (-9, no name or time stamp).
set(_vantorel_package_dir ${CMAKE_BINARY_DIR}/package)
execute_process(
  COMMAND date -u -R -d "${VANTOREL_RELEASE_DATE} 00:00:00"
  OUTPUT_VARIABLE VANTOREL_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/data/debian/copyright.in ${_vantorel_package_dir}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/debian/changelog.in
               ${_vantorel_package_dir}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nf ${_vantorel_package_dir}/changelog.Debian
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${_vantorel_package_dir}/copyright ${_vantorel_package_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's overrides for the package, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vantorel-sensors)

# The administrator's folder: trust anchors added by hand go into trust/ below it. It ships
# empty, so removing or purging the package leaves what was added there in place.
install(CODE [[
  get_filename_component(_vantorel_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  if(_vantorel_prefix STREQUAL "/usr")
    set(_vantorel_etc /etc)
  else()
    set(_vantorel_etc "${_vantorel_prefix}/etc")
  endif()
  message(STATUS "Installing: $ENV{DESTDIR}${_vantorel_etc}/vantorel-sensors/trust")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${_vantorel_etc}/vantorel-sensors/trust")
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel-sensors)
set(CPACK_PACKAGE_VENDOR Dostrevel)
set(CPACK_PACKAGE_CONTACT ${VANTOREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "temperature and fan-speed monitor with a background agent")
# The extended description, below the summary; Debian shows it as it stands, so its
# lines stay short.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Reads the machine's temperature sensors and fan speeds from sysfs
and shows them in a small GTK window. An optional agent, run by the
user's systemd, serves the same readings to other programs of the
Vantorel family over local sockets, admitting only signed clients.
.
The command-line tool vantorel-sensorsctl prints the readings, talks
to the agent and signs and checks client programs. A system timer,
off until enabled, writes the readings every 15 seconds for the
Prometheus node exporter's textfile collector.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# The package installs where the build was configured to (-DCMAKE_INSTALL_PREFIX=/usr for
# a distribution-style package); the agent's units are written for that prefix when the
# package is staged.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VANTOREL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTOREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded when first needed (dlopen), so no binary links them and dpkg-shlibdeps cannot see
# them: libplist for the bundle's property list, expat for profiler reports, libsystemd for
# the buses and the device watch, libsqlite3 for the history (3.37 for the extended result
# codes asked for when the file is opened).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libplist3 (>= 2.2.0), libexpat1, libsystemd0, libsqlite3-0 (>= 3.37)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
# The maintainer scripts: the metrics timer's user and its ACL entry at install, and the
# agent's user socket as dh_installsystemduser writes it, through deb-systemd-helper
# --user, which came with init-system-helpers 1.52.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/data/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/data/debian/postrm)
# Control files with the permissions dpkg and lintian expect (0644, scripts 0755).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A package uses the system's libcrypto, so that OpenSSL's security updates reach it.
if(VANTOREL_IDENTITY_STATIC_CRYPTO)
  set(_vantorel_refuse_static ${_vantorel_package_dir}/refuse-static-crypto.cmake)
  file(WRITE ${_vantorel_refuse_static}
       "message(FATAL_ERROR \"This tree links a private libcrypto into the identity module \"\n"
       "  \"(VANTOREL_IDENTITY_STATIC_CRYPTO=ON); a package must use the system's: \"\n"
       "  \"configure with -DVANTOREL_IDENTITY_STATIC_CRYPTO=OFF\")\n")
  list(APPEND CPACK_PRE_BUILD_SCRIPTS ${_vantorel_refuse_static})
endif()
get_property(_vantorel_pre_build_scripts GLOBAL PROPERTY VANTOREL_CPACK_PRE_BUILD_SCRIPTS)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${_vantorel_pre_build_scripts})
include(CPack)
