# The build tree's own signing authority. The agent serves only clients whose signature
# chains to an anchor in its trust folder; so that a build and its install work with no
# manual step, each build tree makes an authority of its own (once), ships its root as
# the one anchor, and signs the family's client programs it builds with its leaf.
#
#   <build>/signing/              ca.key, leaf.key (0600), ca.pem, leaf.pem; never installed
#   <build>/share/vantorel-sensors/trust/build-authority.pem   the root, as the anchor
#
# vantorel_sign_client(<target> <identifier>) signs <target> right after every link, again
# after `cmake --install` has put (and maybe stripped) it, and once more in the staging
# tree of a package, whose strip step would otherwise leave a signature of another file.

find_program(VANTOREL_OPENSSL openssl REQUIRED)

set(VANTOREL_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)
set(VANTOREL_SIGNING_CERT ${VANTOREL_SIGNING_DIR}/leaf.pem)
set(VANTOREL_SIGNING_KEY ${VANTOREL_SIGNING_DIR}/leaf.key)
set(VANTOREL_BUILD_ANCHOR_NAME build-authority.pem)
set(VANTOREL_BUILD_ANCHOR ${VANTOREL_BUILD_SHARE_DIR}/trust/${VANTOREL_BUILD_ANCHOR_NAME})
set(VANTOREL_SIGNING_TEAM 5KD2WX7TMR)

if(NOT EXISTS ${VANTOREL_SIGNING_DIR}/ca.pem)
  string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef authority_tag)
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-build-authority.sh ${VANTOREL_SIGNING_DIR}
            "Vantorel Sensors Build ${authority_tag}"
    RESULT_VARIABLE authority_result)
  if(NOT authority_result EQUAL 0)
    message(FATAL_ERROR "Could not make the build's signing authority in ${VANTOREL_SIGNING_DIR}")
  endif()
  message(STATUS "Made the build's signing authority in ${VANTOREL_SIGNING_DIR}")
endif()
file(MAKE_DIRECTORY ${VANTOREL_BUILD_SHARE_DIR}/trust)
file(COPY_FILE ${VANTOREL_SIGNING_DIR}/ca.pem ${VANTOREL_BUILD_ANCHOR} ONLY_IF_DIFFERENT)

# Exactly this one anchor goes into the installed trust folder, whatever else lies in the
# build tree's.
install(FILES ${VANTOREL_BUILD_ANCHOR} DESTINATION ${VANTOREL_INSTALL_SHARE_DIR}/trust)

# The package's staging tree is signed again by a script CPack runs before it builds the
# package; every signed program adds itself to the list the script reads.
set(VANTOREL_STAGED_SIGNING_SCRIPT ${CMAKE_BINARY_DIR}/signing-staged.cmake)
set_property(GLOBAL PROPERTY VANTOREL_SIGNED_CLIENTS "")
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${VANTOREL_STAGED_SIGNING_SCRIPT})

function(vantorel_sign_client target identifier)
  set(sign_arguments sign --identifier ${identifier} --team ${VANTOREL_SIGNING_TEAM}
                     --cert ${VANTOREL_SIGNING_CERT} --key ${VANTOREL_SIGNING_KEY})
  add_dependencies(${target} vantorel-sensorsctl)
  # A new signing tool may write another form of signature: link (and so sign) again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:vantorel-sensorsctl>)
  # `sign` names the file it wrote on stdout; in a build that is noise (errors still show).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh -c "\"$0\" \"$@\" >/dev/null" $<TARGET_FILE:vantorel-sensorsctl> ${sign_arguments}
            $<TARGET_FILE:${target}>
    COMMENT "Signing ${target} as ${identifier}"
    VERBATIM)

  # Runs after install(TARGETS) of the same folder has copied (and, with --strip or in a
  # package, stripped) the program. The signature file is written beside it.
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}")
  install(CODE "
    execute_process(
      COMMAND \"$<TARGET_FILE:vantorel-sensorsctl>\" ${sign_arguments} \"${installed}\"
      RESULT_VARIABLE signed OUTPUT_QUIET)
    if(NOT signed EQUAL 0)
      message(FATAL_ERROR \"Could not sign ${installed}\")
    endif()
    message(STATUS \"Signed: ${installed}\")")

  set_property(GLOBAL APPEND PROPERTY VANTOREL_SIGNED_CLIENTS "${target}|${identifier}")
endfunction()

# Writes the staging script once every client has been declared: call at the end of the
# top-level list file.
function(vantorel_write_staged_signing_script)
  get_property(clients GLOBAL PROPERTY VANTOREL_SIGNED_CLIENTS)
  set(body "# Written by cmake/BuildAuthority.cmake. Signs the staged client programs again.\n")
  string(APPEND body "set(ctl \"$<TARGET_FILE:vantorel-sensorsctl>\")\n")
  foreach(entry IN LISTS clients)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 target)
    list(GET parts 1 identifier)
    string(APPEND body "
file(GLOB_RECURSE staged \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${target}\")
foreach(program IN LISTS staged)
  execute_process(
    COMMAND \"\${ctl}\" sign --identifier ${identifier} --team ${VANTOREL_SIGNING_TEAM}
            --cert \"${VANTOREL_SIGNING_CERT}\" --key \"${VANTOREL_SIGNING_KEY}\" \"\${program}\"
    RESULT_VARIABLE signed OUTPUT_QUIET)
  if(NOT signed EQUAL 0)
    message(FATAL_ERROR \"Could not sign the staged \${program}\")
  endif()
endforeach()
if(NOT staged)
  message(FATAL_ERROR \"No staged ${target} to sign below \${CPACK_TEMPORARY_INSTALL_DIRECTORY}\")
endif()
")
  endforeach()
  file(GENERATE OUTPUT ${VANTOREL_STAGED_SIGNING_SCRIPT} CONTENT "${body}")
endfunction()
