# Shared build rules: warnings as errors for our own code, sanitizers, and small helpers
# so that each folder's CMakeLists.txt stays a few lines long.

add_library(pellar_build_flags INTERFACE)
target_compile_options(pellar_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports false positives inside the standard library and in coroutine frames.
  target_compile_options(pellar_build_flags INTERFACE
    -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
endif()
target_compile_definitions(pellar_build_flags INTERFACE
  PELLAR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
  PELLAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

if(PELLAR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Precompiled headers above the core (make check turns them on): the standard, Qt, QCoro and
# GoogleTest headers most files there include, parsed once per build instead of once per file.
# g++ takes a precompiled header only when every macro defined for the target that made it is
# defined alike for the file (Qt's module macros, Qt Test's folder macros), so the test
# programs reuse the header of an owner that links what they link, in their folder; and
# -Winvalid-pch makes a header that does not fit fail the build rather than slow it. The core
# never has them: it has no Qt.
option(PELLAR_PCH "Precompile the common headers of the layers above the core" OFF)
set(PELLAR_PCH_STD <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
  <memory> <optional> <set> <string> <string_view> <vector> <nlohmann/json.hpp>)
set(PELLAR_PCH_GTEST ${PELLAR_PCH_STD} <gtest/gtest.h> <gmock/gmock.h> <QByteArray>
  <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QObject> <QProcess> <QString>
  <QTemporaryDir> <QTimer> <qcoro/qcorotask.h>)
set(PELLAR_PCH_WIDGETS ${PELLAR_PCH_STD} <QByteArray> <QFrame> <QHBoxLayout> <QLabel>
  <QLineEdit> <QObject> <QPainter> <QPlainTextEdit> <QPointer> <QPushButton> <QScrollArea>
  <QString> <QTimer> <QVBoxLayout> <QWidget> <qcoro/qcorotask.h>)
set(PELLAR_PCH_QT_TEST ${PELLAR_PCH_WIDGETS} <QSignalSpy> <QTest>)

# pellar_own_pch(TARGET HEADERS...): TARGET precompiles HEADERS for its own files.
function(pellar_own_pch target)
  if(PELLAR_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# pellar_test_pch(NAME LINK libs... HEADERS headers...): a target of the current folder that
# only makes the precompiled header of HEADERS for test programs that link LIBS.
function(pellar_test_pch name)
  cmake_parse_arguments(A "" "" "LINK;HEADERS" ${ARGN})
  if(PELLAR_PCH)
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/pch_owner.cpp)
    target_link_libraries(${name} PRIVATE pellar_build_flags ${A_LINK})
    target_precompile_headers(${name} PRIVATE ${A_HEADERS})
  endif()
endfunction()

# pellar_reuse_pch(TARGET OWNER): TARGET's files start with OWNER's precompiled header.
function(pellar_reuse_pch target owner)
  if(PELLAR_PCH)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endif()
endfunction()

# pellar_library(NAME [SHARED] [PUBLIC deps...] [PRIVATE deps...])
# Builds every .cpp below the current folder into one library.
function(pellar_library name)
  cmake_parse_arguments(A "SHARED" "" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # Nothing to compile yet: a header-only library.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_PUBLIC})
    return()
  endif()
  if(A_SHARED)
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE pellar_build_flags ${A_PRIVATE})
endfunction()

# The label of the tests of the current folder: the folder below tests/ (core, wallet, devnet,
# ui, cli, e2e, host, packaging), so that `ctest -L <layer>` runs a layer's tests. The test
# command runs the tests labelled "core" in the sanitizer build.
function(pellar_layer_label out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT rel MATCHES "^tests/([^/]+)")
    message(FATAL_ERROR "tests are declared below tests/, not in ${rel}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# pellar_add_test(NAME COMMAND cmd... [LABELS extra...] [TIMEOUT seconds] [ENV vars...])
# A CTest test that is not a GoogleTest program, labelled with its layer like the others.
function(pellar_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "COMMAND;LABELS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  pellar_layer_label(layer)
  add_test(NAME ${name} COMMAND ${A_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${layer};${A_LABELS}")
  if(A_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
endfunction()

# pellar_gtest(NAME [DEPS deps...] [LABELS labels...] [LAUNCHER cmd...] [SOURCES files...])
# One GoogleTest program from the .cpp files of the current folder (or SOURCES).
# Without LAUNCHER every test case becomes a CTest test; with one, the program is a single
# CTest test run through the launcher (for suites that need a service started around them).
function(pellar_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS;LABELS;LAUNCHER;SOURCES;ENV" ${ARGN})
  if(A_SOURCES)
    set(srcs ${A_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${srcs})
  pellar_layer_label(layer)
  # Above the core, one main runs the tests on a Qt event loop (tests/support).
  if(layer STREQUAL "core")
    set(main GTest::gtest_main)
  else()
    set(main pellar_qt_gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE pellar_build_flags pellar_testsupport ${A_DEPS} GTest::gtest GTest::gmock ${main})
  if(NOT layer STREQUAL "core")
    pellar_reuse_pch(${name} pellar_qt_gtest_main)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  list(PREPEND A_LABELS ${layer})
  list(REMOVE_DUPLICATES A_LABELS)
  # Empty values would shift the key/value pairs of PROPERTIES: add only those that are set.
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(JOIN A_LABELS "\\;" labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(A_ENV)
    list(JOIN A_ENV "\\;" env)
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  if(A_LAUNCHER)
    add_test(NAME ${name} COMMAND ${A_LAUNCHER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}" ENVIRONMENT "${A_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt (bench/, fuzz/); with
# PELLAR_CORE_ONLY only the core layer's topics.
function(pellar_topic_subdirectories)
  set(core_topics chain crypto iso store json)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    get_filename_component(topic ${child} NAME)
    if(PELLAR_CORE_ONLY AND NOT topic IN_LIST core_topics)
      continue()
    endif()
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
