# Run after a test binary is linked: lists its cases and writes the ctest
# script that registers them. Each ctest test runs up to GROUP cases of one
# suite in one process (with a GROUP of 1, every case alone, named as gtest
# names it). Cases of a value- or type-parameterised suite run one a process.
#
#   cmake -D EXECUTABLE=... -D CTEST_FILE=... -D GROUP=... -D LABEL=...
#         -D WORKING_DIR=... -D TIMEOUT=... [-D ENVIRONMENT=a=1|b=2] -P SuiteTests.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ${ENVIRONMENT} "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT 120
  RESULT_VARIABLE result
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

# "Suite.\n  Case\n  Case  # GetParam() = ...\n"; suites and cases may carry a
# comment after two spaces and a hash.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(cases_${key} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(case "${CMAKE_MATCH_1}")
    # Disabled cases stay out, as gtest itself leaves them out of a run.
    if(NOT suite MATCHES "^(.*/)?DISABLED_" AND NOT case MATCHES "^DISABLED_")
      list(APPEND cases_${key} "${case}")
    endif()
  endif()
endforeach()

set(script "# Written by SuiteTests.cmake after ${EXECUTABLE} was linked.\n")
set(properties
  "WORKING_DIRECTORY [==[${WORKING_DIR}]==] LABELS [==[${LABEL}]==] TIMEOUT ${TIMEOUT}")
if(ENVIRONMENT)
  string(APPEND properties " ENVIRONMENT [==[${ENVIRONMENT}]==]")
endif()
# A case alone that gtest skips shows as skipped; in a group it counts as
# passed, so that a skipped case cannot hide its neighbours' failures.
macro(add_one name filter alone)
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
  if(${alone})
    string(APPEND script
      "set_tests_properties([==[${name}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endif()
endmacro()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(cases ${cases_${key}})
  list(LENGTH cases count)
  if(count EQUAL 0)
    continue()
  endif()
  set(size ${GROUP})
  if(suite MATCHES "/" OR size LESS 2)
    set(size 1)
  endif()
  if(size EQUAL 1 OR count EQUAL 1)
    foreach(case IN LISTS cases)
      add_one("${suite}.${case}" "${suite}.${case}" TRUE)
    endforeach()
    continue()
  endif()
  # Groups of near-equal size, in the order gtest lists the cases.
  math(EXPR groups "(${count} + ${size} - 1) / ${size}")
  set(start 0)
  foreach(group RANGE 1 ${groups})
    math(EXPR stop "(${count} * ${group}) / ${groups}")
    math(EXPR last "${stop} - 1")
    set(filter "")
    foreach(i RANGE ${start} ${last})
      list(GET cases ${i} case)
      list(APPEND filter "${suite}.${case}")
    endforeach()
    string(REPLACE ";" ":" filter "${filter}")
    if(groups EQUAL 1)
      add_one("${suite}" "${filter}" FALSE)
    else()
      add_one("${suite}.${group}of${groups}" "${filter}" FALSE)
    endif()
    set(start ${stop})
  endforeach()
endforeach()

file(WRITE "${CTEST_FILE}" "${script}")
