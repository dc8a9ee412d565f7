# cmake -DPROGRAM=... -DTEMPLATE=... -DOUTPUT=... -P CompletionFromHelp.cmake
#
# Writes TEMPLATE to OUTPUT with @OPTIONS@ set to every option that PROGRAM's
# --help lists and @VALUE_OPTIONS@ to those among them that take a value.
# An option line starts with blanks and a dash; an option takes a value when
# the word after it is a placeholder in capitals (N, DIR, TEXT, <x>) or it is
# written as --name=VALUE.
# The English --help, whatever the builder's locale: the options read the same
# in any language, their placeholders only in this one.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${PROGRAM} --help
                OUTPUT_VARIABLE _help RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${_status}")
endif()

# Kept from acting as list syntax when the lines become a list.
string(REPLACE ";" "," _help "${_help}")
string(REPLACE "[" "(" _help "${_help}")
string(REPLACE "]" ")" _help "${_help}")
string(REPLACE "\n" ";" _lines "${_help}")
set(_options)
set(_value_options)
foreach(_line IN LISTS _lines)
  if(NOT _line MATCHES "^[ \t]+-")
    continue()
  endif()
  string(REGEX REPLACE "[ \t,]+" ";" _words "${_line}")
  set(_named)
  set(_takes_value FALSE)
  foreach(_word IN LISTS _words)
    if(_word STREQUAL "")
      continue()
    endif()
    if(_word MATCHES "^(--?[A-Za-z0-9][-A-Za-z0-9_]*)(=.*)?$")
      list(APPEND _named ${CMAKE_MATCH_1})
      if(CMAKE_MATCH_2)
        set(_takes_value TRUE)
      endif()
      continue()
    endif()
    if(_word MATCHES "^(<|[A-Z][A-Z0-9_]*(:|$))")
      set(_takes_value TRUE)
    endif()
    break()
  endforeach()
  list(APPEND _options ${_named})
  if(_takes_value)
    list(APPEND _value_options ${_named})
  endif()
endforeach()

if(NOT _options)
  message(FATAL_ERROR "no options found in ${PROGRAM} --help")
endif()
list(REMOVE_DUPLICATES _options)
list(JOIN _options " " OPTIONS)
list(JOIN _value_options " " VALUE_OPTIONS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
