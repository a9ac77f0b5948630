# The product's build settings, compiled into the program.
set(TARVO_PATCH_BASE_URL "https://patch.tarvo.example/direzuzu/"
    CACHE STRING "HTTPS base address of the official patch server (path ends in direzuzu/)")
set(TARVO_LEGACY_1135_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
    CACHE STRING "SHA-256 (64 lower-case hex digits) of the verified legacy patch archive 1135")
set(TARVO_RELEASE_PUBLIC_KEY ""
    CACHE STRING "The staff's release key (P-256): hex of the uncompressed point, or a PEM public-key file; empty for none")

if(NOT TARVO_PATCH_BASE_URL MATCHES "^https://[^/?#@]+(/[^?#]*)?/direzuzu/$")
  message(FATAL_ERROR
    "TARVO_PATCH_BASE_URL must start with https:// and its path must end in direzuzu/ "
    "(got '${TARVO_PATCH_BASE_URL}')")
endif()
if(NOT TARVO_LEGACY_1135_SHA256 MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "TARVO_LEGACY_1135_SHA256 must be 64 lower-case hexadecimal digits")
endif()
string(LENGTH "${TARVO_LEGACY_1135_SHA256}" tarvo_digest_length)
if(NOT tarvo_digest_length EQUAL 64)
  message(FATAL_ERROR "TARVO_LEGACY_1135_SHA256 must be 64 lower-case hexadecimal digits")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TarvoReleaseKey.cmake)
tarvo_release_key_hex("${TARVO_RELEASE_PUBLIC_KEY}" TARVO_RELEASE_PUBLIC_KEY_HEX)

set(TARVO_VERSION_TEXT "${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvo_build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/tarvo_build_settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvo_release_key.h.in
               ${CMAKE_BINARY_DIR}/generated/tarvo_release_key.h @ONLY)
add_library(tarvo_build_settings INTERFACE)
target_include_directories(tarvo_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
