# Helpers shared by every module's CMakeLists.txt.
#
# quenzo_module(NAME SUBSYSTEM <sub> [DEPS targets...] [PCH headers...])
#   A static library "quenzo_<NAME>" from the .cpp files of the calling folder.
#   The subsystem interface target "quenzo_<sub>" links every module of it.
#   PCH names heavy headers of the module's own (e.g. <gtkmm.h>) to
#   precompile along with the shared ones.
# quenzo_test(NAME [GUI] [RESOURCE_LOCK name] [DEPS targets...] [PCH headers...])
#   A GoogleTest executable "test_<NAME>" from the .cpp files of the folder.
#   GUI tests carry the CTest label "gui" and take a display of their own
#   (the CTest resource "displays" that tools/gui-tests provides; without
#   it, DISPLAY as it is); their main opens the display only to run tests,
#   not to list them.
#   RESOURCE_LOCK: the tests never run in parallel with others that name the
#   same resource (such as the X clipboard that one display shares).
# quenzo_bench(NAME SOURCES... [DEPS targets...])
# quenzo_lean_target(TARGET LIBRARY|TEST [PCH headers...])
#   Gives a target made otherwise the same unity build and precompiled
#   headers as the ones above.

set(QUENZO_WARNINGS -Wall -Wextra)

# Lean builds. Most of a compile goes to parsing and instantiating the same
# standard, GLib and GoogleTest headers again for every source file, so the
# sources of a target are compiled in batches (unity build). A unity batch
# shares one
# anonymous namespace: helpers of the same name in two files of one target
# clash; rename the smaller one, or set SKIP_UNITY_BUILD_INCLUSION on the
# file. Turn both off to check that every file includes what it uses.
option(QUENZO_UNITY_BUILD "Compile each target's sources in batches" ON)
# 12 test files took 49 s of processor time in batches of 4, 39 s in
# batches of 8 and 35 s in one; 8 keeps most of the gain while an edit
# recompiles a few files only.
set(QUENZO_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
# Precompiled standard, GLib and GoogleTest headers did not pay here: a
# batch of 8 test files took as long with them under clang (34 s) and a
# twelfth less under GCC, whose precompiled headers come out different on
# every compile, so that ccache reuses objects in another checkout only
# where both built them fresh. They are there for modules with heavy
# headers of their own (the PCH argument), or for all with QUENZO_PCH=ON.
option(QUENZO_PCH "Precompile the headers that most sources include" OFF)
# GUI sources spend most of their compile in gtkmm's headers and in the
# code they instantiate; batches share both. With batches, a precompiled
# gtkmm header costs more than it saves: cold, without ccache, the page
# view's 7 batches took 250 processor seconds with it and 172 without (the
# header alone is 250 MB per target), so it is off unless asked for.
set(QUENZO_GUI_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch in the GUI folders")
option(QUENZO_GUI_PCH "Precompile gtkmm's headers for the GUI folders" OFF)
# Test programs' own sources are optimized less than the code they test:
# they run once, and -O2 costs them more compile time than it saves in runs.
set(QUENZO_TEST_OPTIMIZE "-O1" CACHE STRING "Optimization flag for the sources of the test programs (empty: the build type's)")
if(QUENZO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC takes a batch's sources for headers, and warns when a coroutine
  # frame in one holds a type of the file's anonymous namespace.
  list(APPEND QUENZO_WARNINGS -Wno-subobject-linkage)
endif()
# For every target that uses precompiled headers.
set(QUENZO_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 forgets that code from a precompiled header is a system header's
  # and reports its false alarms on inlined std::string code; a build with
  # precompiled headers keeps these checks.
  list(APPEND QUENZO_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # A time stamp in the precompiled header would keep ccache from caching
  # the files that use it.
  list(APPEND QUENZO_PCH_OPTIONS -Xclang -fno-pch-timestamp)
endif()

# Headers that most sources include, and that take long to parse. Only
# system headers belong here, so that a change in our own ones does not
# rebuild everything.
set(QUENZO_PCH_HEADERS
    <algorithm> <functional> <map> <memory> <optional> <stdexcept> <string>
    <string_view> <utility> <variant> <vector> <glib.h> <gio/gio.h>)
set(QUENZO_TEST_PCH_HEADERS ${QUENZO_PCH_HEADERS}
    <filesystem> <gtest/gtest.h> <gmock/gmock.h>)

# One target per kind precompiles the shared headers; the others reuse its
# result, which needs the same compile flags: libraries and tests differ in
# their headers only. A target with headers of its own precompiles its own.
function(_quenzo_pch_host kind)
  set(_host quenzo_pch_${kind})
  if(TARGET ${_host})
    return()
  endif()
  set(_source "${CMAKE_BINARY_DIR}/quenzo_pch_${kind}.cpp")
  if(NOT EXISTS "${_source}")
    file(WRITE "${_source}" "// Only here to precompile the shared headers.\n")
  endif()
  add_library(${_host} OBJECT "${_source}")
  target_compile_options(${_host} PRIVATE ${QUENZO_WARNINGS} ${QUENZO_PCH_OPTIONS})
  target_link_libraries(${_host} PRIVATE PkgConfig::GLIB Threads::Threads)
  if(kind STREQUAL "test")
    target_link_libraries(${_host} PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(${_host} PRIVATE ${QUENZO_TEST_PCH_HEADERS})
  else()
    target_precompile_headers(${_host} PRIVATE ${QUENZO_PCH_HEADERS})
  endif()
endfunction()

function(quenzo_lean_target target kind)
  cmake_parse_arguments(ARG "" "" "PCH" ${ARGN})
  string(TOLOWER "${kind}" kind)
  file(RELATIVE_PATH _dir "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(_dir MATCHES "^(src|tests)/gui(/|$)")
    set(_batch ${QUENZO_GUI_UNITY_BATCH_SIZE})
  else()
    set(_batch ${QUENZO_UNITY_BATCH_SIZE})
  endif()
  if(QUENZO_UNITY_BUILD AND _batch GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${_batch})
  endif()
  if(kind STREQUAL "test" AND QUENZO_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${QUENZO_TEST_OPTIMIZE})
  endif()
  if(ARG_PCH)
    target_compile_options(${target} PRIVATE ${QUENZO_PCH_OPTIONS})
    if(kind STREQUAL "test")
      target_precompile_headers(${target} PRIVATE ${QUENZO_TEST_PCH_HEADERS} ${ARG_PCH})
    else()
      target_precompile_headers(${target} PRIVATE ${QUENZO_PCH_HEADERS} ${ARG_PCH})
    endif()
  elseif(QUENZO_PCH)
    target_compile_options(${target} PRIVATE ${QUENZO_PCH_OPTIONS})
    _quenzo_pch_host(${kind})
    target_precompile_headers(${target} REUSE_FROM quenzo_pch_${kind})
  endif()
endfunction()

# Precompiled gtkmm (and, for tests, GoogleTest) headers for a GUI target.
function(quenzo_gui_pch target)
  get_target_property(_type ${target} TYPE)
  if(NOT QUENZO_GUI_PCH OR _type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  if(_type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} PRIVATE <gtkmm.h> <gtest/gtest.h>)
  else()
    target_precompile_headers(${target} PRIVATE <gtkmm.h>)
  endif()
endfunction()

function(quenzo_add_module_dirs root)
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt")
  list(SORT _lists)
  foreach(_list IN LISTS _lists)
    get_filename_component(_dir "${_list}" DIRECTORY)
    file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_dir}")
    add_subdirectory("${_dir}" "${CMAKE_BINARY_DIR}/${_rel}")
  endforeach()
endfunction()

function(quenzo_module name)
  cmake_parse_arguments(ARG "" "SUBSYSTEM" "DEPS;PCH" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(_sources)
    add_library(quenzo_${name} STATIC ${_sources})
    target_include_directories(quenzo_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_compile_options(quenzo_${name} PRIVATE ${QUENZO_WARNINGS})
    target_link_libraries(quenzo_${name} PUBLIC ${ARG_DEPS})
    quenzo_lean_target(quenzo_${name} LIBRARY PCH ${ARG_PCH})
  else()
    # A module of headers only (or one whose sources are still to come).
    add_library(quenzo_${name} INTERFACE)
    target_include_directories(quenzo_${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(quenzo_${name} INTERFACE ${ARG_DEPS})
  endif()
  if(ARG_SUBSYSTEM)
    if(NOT TARGET quenzo_${ARG_SUBSYSTEM})
      add_library(quenzo_${ARG_SUBSYSTEM} INTERFACE)
    endif()
    target_link_libraries(quenzo_${ARG_SUBSYSTEM} INTERFACE quenzo_${name})
  endif()
endfunction()

function(quenzo_test name)
  cmake_parse_arguments(ARG "GUI" "RESOURCE_LOCK" "DEPS;PCH" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT _sources)
    message(STATUS "test_${name}: no sources yet, skipped")
    return()
  endif()
  if(ARG_GUI)
    set(_main quenzo_guitestmain)
    set(_labels gui)
  else()
    set(_main quenzo_testmain)
    set(_labels "")
  endif()
  add_executable(test_${name} ${_sources})
  if(ARG_GUI)
    add_dependencies(quenzo_gui_tests test_${name})
  endif()
  target_compile_options(test_${name} PRIVATE ${QUENZO_WARNINGS})
  target_include_directories(test_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} ${_main} quenzo_testsupport GTest::gtest GTest::gmock)
  quenzo_lean_target(test_${name} TEST PCH ${ARG_PCH})
  set(_lock "")
  if(ARG_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  set(_display "")
  if(ARG_GUI)
    # tools/gui-tests gives each GUI test a display of its own.
    set(_display RESOURCE_GROUPS displays:1)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QUENZO_TEST=1" LABELS "${_labels}" ${_lock} ${_display})
endfunction()

function(quenzo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  # Built on request only (target "benchmarks"): no test runs them, and
  # the test command's build would spend minutes of a cold run on them.
  add_executable(bench_${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  add_dependencies(benchmarks bench_${name})
  target_compile_options(bench_${name} PRIVATE ${QUENZO_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS})
  quenzo_lean_target(bench_${name} LIBRARY)
endfunction()
