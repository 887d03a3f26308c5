# Compiler flags shared by every target of the project.
add_library(morvanta_flags INTERFACE)
target_compile_options(morvanta_flags INTERFACE -Wall -Wextra -Wpedantic)
if(MORVANTA_WERROR)
  target_compile_options(morvanta_flags INTERFACE -Werror)
endif()
if(MORVANTA_SANITIZE)
  target_compile_options(morvanta_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(morvanta_flags INTERFACE -fsanitize=address,undefined)
endif()

# morvanta_add_test(<name> LABEL <area> SOURCES ... LIBS ...) builds one test binary
# and registers each of its test cases with ctest under the area's label. (CMake
# 3.25's test discovery cannot pass a list of labels, so each test has one.)
function(morvanta_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main morvanta_flags)
  morvanta_test_pch(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL})
endfunction()

# morvanta_add_qt_test(<name> LABEL <label> SOURCES ... LIBS ...): a test binary
# whose main runs a QApplication on the offscreen platform.
function(morvanta_add_qt_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/app/tests/support/qt_test_main.cpp")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock morvanta_flags)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Precompiled headers: the heavy third-party headers are parsed once for each
# family of targets built with the same flags (a precompiled header serves only
# those), and the family's other targets reuse that one. gcc before 13 loses the
# warning suppressions inside a precompiled header, libstdc++'s own among them,
# and its optimiser then reports false -Warray-bounds findings in std::string:
# with it only the unoptimised builds (debug, asan) precompile.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(MORVANTA_PCH "Precompile the heavy third-party headers" ${pch_default})
set(MORVANTA_ENGINE_PCH
  <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <optional>
  <set> <span> <string> <string_view> <vector>
  <nlohmann/json.hpp>
  <boost/asio/any_io_executor.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/detached.hpp> <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp>
  <boost/asio/ssl.hpp> <boost/asio/steady_timer.hpp> <boost/asio/use_awaitable.hpp>
  <boost/beast/core.hpp> <boost/beast/http.hpp> <boost/beast/ssl.hpp>)
set(MORVANTA_TEST_PCH <gtest/gtest.h> <gmock/gmock.h>)
set(MORVANTA_QT_PCH
  <QApplication> <QFrame> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter> <QPushButton>
  <QScrollArea> <QStackedWidget> <QString> <QTimer> <QVBoxLayout> <QWidget>)
if(MORVANTA_PCH AND CCACHE_PROGRAM)
  # ccache caches a compile that uses a precompiled header only with this.
  add_compile_options(-fpch-preprocess)
endif()

# morvanta_pch(<target> <family> <header>...): the family's first target
# precompiles the headers, the later ones reuse its precompiled header.
function(morvanta_pch target family)
  if(NOT MORVANTA_PCH)
    return()
  endif()
  get_property(holder GLOBAL PROPERTY MORVANTA_PCH_${family})
  if(holder)
    target_precompile_headers(${target} REUSE_FROM ${holder})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY MORVANTA_PCH_${family} ${target})
  endif()
endfunction()

# morvanta_test_pch(<name>): a test reuses the tests' precompiled header. That is
# made by a target of its own that compiles like a test but links nothing, so
# that the tests' compiles need not wait for one of them to link.
function(morvanta_test_pch name)
  if(NOT MORVANTA_PCH)
    return()
  endif()
  if(NOT TARGET morvanta_test_pch)
    set(source "${PROJECT_BINARY_DIR}/morvanta_test_pch.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "")
    add_library(morvanta_test_pch OBJECT "${source}")
    set_target_properties(morvanta_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(morvanta_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    target_link_libraries(morvanta_test_pch PRIVATE morvanta_engine GTest::gtest GTest::gmock morvanta_flags)
    target_precompile_headers(morvanta_test_pch PRIVATE ${MORVANTA_ENGINE_PCH} ${MORVANTA_TEST_PCH})
  endif()
  target_precompile_headers(${name} REUSE_FROM morvanta_test_pch)
endfunction()
