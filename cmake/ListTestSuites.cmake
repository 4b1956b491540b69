# Run after a test executable is linked: writes one CTest entry per test suite, named
# "Suite.*", which runs that suite's tests (each in a child process of its own, see
# tests/support/ForkingRunner.h). Inputs: EXE, OUT, TIMEOUT, ENVIRONMENT ('|'-separated).
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "listing the tests of ${EXE} failed (${result}):\n${errors}")
endif()

# Brackets would stop CMake from splitting the listing into lines.
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "|" ";" environment "${ENVIRONMENT}")

set(content "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    string(APPEND content
      "add_test([==[${suite}.*]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}.*]==] PROPERTIES TIMEOUT ${TIMEOUT}")
    if(environment)
      string(APPEND content " ENVIRONMENT [==[${environment}]==]")
    endif()
    string(APPEND content ")\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${content}")
