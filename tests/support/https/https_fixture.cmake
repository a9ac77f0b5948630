# The loopback HTTPS test server as a CTest fixture. Tests marked with tarvo_use_https_server run
# between its start and its stop and find its state folder in TARVO_TEST_HTTPS_STATE.
include_guard(GLOBAL)

find_program(TARVO_PYTHON3 NAMES python3 REQUIRED)
find_program(TARVO_OPENSSL NAMES openssl REQUIRED)

set(TARVO_HTTPS_STATE ${CMAKE_BINARY_DIR}/https_server)

# The trusted listener's port is fixed per build folder, so that a copy of the program can be built
# with the server's address (tests/main/process). Drawn once, below the range the system hands out
# to outgoing connections.
if(NOT TARVO_TEST_HTTPS_PORT)
  string(RANDOM LENGTH 4 ALPHABET 0123456789 tarvo_port_draw)
  math(EXPR tarvo_port_draw "20000 + ${tarvo_port_draw}")
  set(TARVO_TEST_HTTPS_PORT ${tarvo_port_draw} CACHE STRING "Port of the loopback HTTPS test server's trusted listener")
endif()
set(tarvo_https_fixture ${CMAKE_CURRENT_LIST_DIR}/fixture.py)

# Wine verifies certificates against the host's bundle, so the Windows suite puts the throwaway CA
# there for the duration of the run. Linux programs are pointed at it with SSL_CERT_FILE instead.
if(WIN32)
  set(tarvo_https_trust --trust-host-bundle)
else()
  set(tarvo_https_trust)
endif()

add_test(NAME https_server_start
         COMMAND ${TARVO_PYTHON3} ${tarvo_https_fixture} start --state ${TARVO_HTTPS_STATE}
                 --good-port ${TARVO_TEST_HTTPS_PORT} ${tarvo_https_trust})
add_test(NAME https_server_stop
         COMMAND ${TARVO_PYTHON3} ${tarvo_https_fixture} stop --state ${TARVO_HTTPS_STATE})
set_tests_properties(https_server_start PROPERTIES FIXTURES_SETUP https_server TIMEOUT 120)
set_tests_properties(https_server_stop PROPERTIES FIXTURES_CLEANUP https_server TIMEOUT 120)

add_library(tarvo_https_test_server STATIC ${CMAKE_CURRENT_LIST_DIR}/test_server.cpp)
target_include_directories(tarvo_https_test_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)

# Marks a test (declared in the calling folder) as a client of the server.
# Wine shows the host's root folder as drive Z:.
function(tarvo_use_https_server test)
  set(state ${CMAKE_BINARY_DIR}/https_server)
  if(WIN32)
    set(state "Z:${state}")
  endif()
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED https_server)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
               "TARVO_TEST_HTTPS_STATE=${state}" "SSL_CERT_FILE=${CMAKE_BINARY_DIR}/https_server/ca.crt")
endfunction()
