# One static library per core folder, from the sources listed, which sees the
# headers under src/ and links the libraries below it (DEPS).
function(tessaly_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per test folder, every *-test.cpp in it.
function(tessaly_test_folder name folder)
  file(GLOB _sources CONFIGURE_DEPENDS ${folder}/*-test.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  # The job harness and the command runner that several folders share.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/harness)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TESSALY_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()
