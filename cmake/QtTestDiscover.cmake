# Runs after a QtTest program is linked: lists its test functions and their
# data rows and writes one ctest entry for each, so a slow file no longer runs
# as one long test and its cases spread over the parallel jobs.
#
# In: PROGRAM, NAME, OUTPUT, ENVIRONMENT (a ;-list joined with |), TIMEOUT.
string(REPLACE "|" ";" _environment "${ENVIRONMENT}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${_environment} ${PROGRAM} -datatags
  OUTPUT_VARIABLE _listing
  ERROR_VARIABLE _errors
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -datatags failed (${_status}): ${_errors}")
endif()
# Each line is "Class function" or "Class function row tag".
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_script "")
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
    continue()
  endif()
  set(_case "${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_3)
    string(APPEND _case ":${CMAKE_MATCH_3}")
  endif()
  string(APPEND _script
    "add_test([=[${NAME}.${_case}]=] [==[${PROGRAM}]==] [=[${_case}]=])\n"
    "set_tests_properties([=[${NAME}.${_case}]=] PROPERTIES TIMEOUT ${TIMEOUT} "
    "ENVIRONMENT [==[${_environment}]==])\n")
endforeach()
if(_script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -datatags listed no test")
endif()
file(WRITE "${OUTPUT}" "${_script}")
