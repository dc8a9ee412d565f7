# One static library per core folder, from the sources listed, which sees the
# headers under src/ and links the libraries below it (DEPS).
function(tessaly_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per test folder, from the sources listed. Windows
# builds leave out those named in TESSALY_POSIX_ONLY_TESTS: the tests that need
# the in-process servers of sim/ or POSIX calls. ONE_AT_A_TIME runs its tests
# one after another and never beside another such program's.
function(tessaly_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 _test "ONE_AT_A_TIME" "" "SOURCES;DEPS")
  if(WIN32 AND TESSALY_POSIX_ONLY_TESTS)
    list(REMOVE_ITEM _test_SOURCES ${TESSALY_POSIX_ONLY_TESTS})
    if(NOT _test_SOURCES)
      return()
    endif()
  endif()
  add_executable(${name} ${_test_SOURCES})
  target_link_libraries(${name} PRIVATE ${_test_DEPS} GTest::gtest GTest::gtest_main)
  # The job harness and the command runner that several folders share.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/harness)
  include(GoogleTest)
  set(_properties "")
  if(_test_ONE_AT_A_TIME)
    # Never beside another test that holds the same lock.
    set(_properties PROPERTIES RESOURCE_LOCK tessaly-display)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${_properties})
endfunction()
