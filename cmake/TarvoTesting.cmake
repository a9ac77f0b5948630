# GoogleTest for both platforms and one helper to declare a test executable.
if(WIN32)
  # The cross build compiles GoogleTest from Debian's sources.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

if(WIN32)
  # One Wine session for the whole run (see tests/support/wine_session.py); every test needs it.
  find_program(TARVO_PYTHON3 NAMES python3 REQUIRED)
  set(tarvo_wine_session ${PROJECT_SOURCE_DIR}/tests/support/wine_session.py)
  add_test(NAME wine_session_start
           COMMAND ${TARVO_PYTHON3} ${tarvo_wine_session} start --state ${CMAKE_BINARY_DIR}/wine_session
                   --wine ${TARVO_WINE} --idle-program $<TARGET_FILE:tarvo_idle_program>)
  add_test(NAME wine_session_stop
           COMMAND ${TARVO_PYTHON3} ${tarvo_wine_session} stop --state ${CMAKE_BINARY_DIR}/wine_session)
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 180
                                                     ENVIRONMENT "WINEDEBUG=-all")
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 60)
endif()

# tarvo_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One executable per test group, run by ctest as one test (under Wine for the Windows build).
function(tarvo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 ENVIRONMENT "WINEDEBUG=-all")
  if(WIN32)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine_session)
    # Wine names host files in the character set of the host's locale: under an ASCII locale it
    # can neither create nor find a name outside ASCII, which Windows never refuses.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LC_ALL=C.UTF-8")
  endif()
endfunction()
