include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Moc.cmake)

# Compiler flags shared by every target of the project.
add_library(morvanta_flags INTERFACE)
target_compile_options(morvanta_flags INTERFACE -Wall -Wextra -Wpedantic)
if(MORVANTA_WERROR)
  target_compile_options(morvanta_flags INTERFACE -Werror)
endif()
# gcc 12 at -O3 (a plain Release configure) reports -Wrestrict inside
# libstdc++'s own copies for `"text" + std::string` and string inserts, a
# false report that gcc 13 no longer makes; every report of it in this tree is
# that one, so a Release build with gcc before 13 leaves the warning off. The
# presets build at -O2 and keep it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(morvanta_flags INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(MORVANTA_SANITIZE)
  target_compile_options(morvanta_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(morvanta_flags INTERFACE -fsanitize=address,undefined)
endif()

# Test binaries are linked at a fixed address. Every test case runs in a
# process of its own, and a position-independent binary is relocated at every
# start: under the sanitizers, whose checks carry pointers to their source
# locations, that is millions of relocations, more than most tests' own work.
function(morvanta_test_link name)
  target_link_options(${name} PRIVATE -no-pie)
endfunction()

# Under the sanitizers a process costs most of a second before its first case
# (the shadow memory, every global registered) and again at exit (the leak
# check): there ctest runs several cases of one suite in one process. Elsewhere
# each case runs alone. A test that runs past the timeout is stopped and fails,
# so that a hang cannot hold the run up.
if(MORVANTA_SANITIZE)
  set(MORVANTA_TEST_GROUP 8 CACHE STRING "Cases of one suite that one ctest test runs")
else()
  set(MORVANTA_TEST_GROUP 1 CACHE STRING "Cases of one suite that one ctest test runs")
endif()
set(MORVANTA_TEST_TIMEOUT 1200 CACHE STRING "Seconds a ctest test may run")

# morvanta_register_tests(<name> LABEL <label> [ENVIRONMENT <var=value>...]): once
# the binary is linked, lists its cases and registers them with ctest (see
# SuiteTests.cmake), as gtest_discover_tests would, in groups of MORVANTA_TEST_GROUP.
function(morvanta_register_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "ENVIRONMENT" ${ARGN})
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  # A list in a command's argument would be split into arguments: the script
  # gets the entries joined by "|".
  string(REPLACE ";" "|" environment "${ARG_ENVIRONMENT}")
  add_custom_command(TARGET ${name} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
      -D "EXECUTABLE=$<TARGET_FILE:${name}>"
      -D "CTEST_FILE=${ctest_file}"
      -D "GROUP=${MORVANTA_TEST_GROUP}"
      -D "LABEL=${ARG_LABEL}"
      -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "TIMEOUT=${MORVANTA_TEST_TIMEOUT}"
      -D "ENVIRONMENT=${environment}"
      -P "${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS [==[${ctest_file}]==])\n"
    "  include([==[${ctest_file}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# morvanta_add_test(<name> LABEL <area> SOURCES ... LIBS ...) builds one test binary
# and registers each of its test cases with ctest under the area's label. (CMake
# 3.25's test discovery cannot pass a list of labels, so each test has one.)
function(morvanta_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  morvanta_unity_sources(sources ${name} ${ARG_SOURCES})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main morvanta_flags)
  morvanta_test_link(${name})
  # These test binaries (the engine's, a few dozen) link all at once, one per core: a link's
  # own threads would only contend with the others (a third more processor time).
  if(MORVANTA_HAVE_MOLD)
    target_link_options(${name} PRIVATE -Wl,--threads=1)
  endif()
  morvanta_register_tests(${name} LABEL ${ARG_LABEL})
endfunction()

# morvanta_add_qt_test(<name> LABEL <label> SOURCES ... LIBS ...): a test binary
# whose main runs a QApplication on the offscreen platform.
function(morvanta_add_qt_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  morvanta_unity_sources(sources ${name} ${ARG_SOURCES})
  add_executable(${name} ${sources} "${PROJECT_SOURCE_DIR}/app/tests/support/qt_test_main.cpp")
  # Qt's test library would put the target's source and build folders on every
  # compile line (QT_TESTCASE_SOURCEDIR and _BUILDDIR, for QFINDTESTDATA, which
  # no test uses), and every test object would then miss the compiler cache in
  # a clone in another folder: its headers and library only.
  if(NOT TARGET morvanta_qt_test)
    add_library(morvanta_qt_test INTERFACE)
    target_include_directories(morvanta_qt_test SYSTEM INTERFACE
      $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(morvanta_qt_test INTERFACE QT_TESTLIB_LIB)
    target_link_libraries(morvanta_qt_test INTERFACE $<LINK_ONLY:Qt6::Test>)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets morvanta_qt_test GTest::gtest GTest::gmock morvanta_flags)
  morvanta_test_link(${name})
  # Under the sanitiser the JPEG library is loaded with the binary rather than by Qt's image
  # plugin: loaded later, its thread-local block is dynamic, and the leak checker, walking the
  # dynamic blocks at exit, crashes on it ("Tracer caught signal 11") after the tests passed.
  if(MORVANTA_SANITIZE)
    if(NOT MORVANTA_JPEG_LIBRARY)
      find_library(MORVANTA_JPEG_LIBRARY NAMES libjpeg.so.62 jpeg)
    endif()
    if(MORVANTA_JPEG_LIBRARY)
      target_link_libraries(${name} PRIVATE "-Wl,--push-state,--no-as-needed" "${MORVANTA_JPEG_LIBRARY}"
                                            "-Wl,--pop-state")
    endif()
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen")
  list(APPEND environment ${ARG_ENVIRONMENT})
  morvanta_register_tests(${name} LABEL ${ARG_LABEL} ENVIRONMENT "${environment}")
endfunction()
