# The build signs the project's own programs with a key it makes itself, once
# per build directory (scripts/make-signing-key.sh). The key and the CA that
# vouches for it stay in the build directory; the CA certificate is the trust
# anchor for development runs and tests.
set(TOLVANE_TEAM_ID "K7PWD4NR2X" CACHE STRING "Team identifier (OU) of the build's signing certificate")
set(TOLVANE_SIGNING_DIR "${PROJECT_BINARY_DIR}/signing")
set(TOLVANE_SIGNING_KEY "${TOLVANE_SIGNING_DIR}/signer.key")
set(TOLVANE_SIGNING_CERTIFICATE "${TOLVANE_SIGNING_DIR}/signer.pem")
set(TOLVANE_TRUST_ANCHORS "${TOLVANE_SIGNING_DIR}/trust-anchors")

add_custom_command(
  OUTPUT "${TOLVANE_SIGNING_KEY}" "${TOLVANE_SIGNING_CERTIFICATE}" "${TOLVANE_TRUST_ANCHORS}/tolvane-build-ca.pem"
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/make-signing-key.sh" "${TOLVANE_SIGNING_DIR}" "${TOLVANE_TEAM_ID}"
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/make-signing-key.sh"
  COMMENT "Making the build's code-signing key")
add_custom_target(signing_key DEPENDS "${TOLVANE_SIGNING_KEY}" "${TOLVANE_SIGNING_CERTIFICATE}")

# pellmark_sign_program(TARGET IDENTIFIER id)
# Signs the program after every link, giving it the signing identifier id.
function(pellmark_sign_program target)
  cmake_parse_arguments(ARG "" "IDENTIFIER" "" ${ARGN})
  add_dependencies(${target} signing_key)
  if(NOT target STREQUAL "tolvane-sign")
    add_dependencies(${target} tolvane-sign)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:tolvane-sign> --key "${TOLVANE_SIGNING_KEY}"
            --certificate "${TOLVANE_SIGNING_CERTIFICATE}" --identifier "${ARG_IDENTIFIER}" $<TARGET_FILE:${target}>
    COMMENT "Signing ${target} as ${ARG_IDENTIFIER}"
    VERBATIM)
endfunction()
