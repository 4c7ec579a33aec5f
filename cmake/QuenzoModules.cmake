# Helpers shared by every module's CMakeLists.txt.
#
# quenzo_module(NAME SUBSYSTEM <sub> [DEPS targets...])
#   A static library "quenzo_<NAME>" from the .cpp files of the calling folder.
#   The subsystem interface target "quenzo_<sub>" links every module of it.
# quenzo_test(NAME [GUI] [RESOURCE_LOCK name] [DEPS targets...])
#   A GoogleTest executable "test_<NAME>" from the .cpp files of the folder.
#   GUI tests carry the CTest label "gui" and run with a display (xvfb-run);
#   their main opens the display only to run tests, not to list them.
#   RESOURCE_LOCK: the tests never run in parallel with others that name the
#   same resource (such as the X clipboard that one display shares).
# quenzo_bench(NAME SOURCES... [DEPS targets...])

set(QUENZO_WARNINGS -Wall -Wextra)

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
  cmake_parse_arguments(ARG "" "SUBSYSTEM" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(_sources)
    add_library(quenzo_${name} STATIC ${_sources})
    target_include_directories(quenzo_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_compile_options(quenzo_${name} PRIVATE ${QUENZO_WARNINGS})
    target_link_libraries(quenzo_${name} PUBLIC ${ARG_DEPS})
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
  cmake_parse_arguments(ARG "GUI" "RESOURCE_LOCK" "DEPS" ${ARGN})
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
  target_compile_options(test_${name} PRIVATE ${QUENZO_WARNINGS})
  target_include_directories(test_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} ${_main} quenzo_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    QUENZO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUENZO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(_lock "")
  if(ARG_RESOURCE_LOCK)
    set(_lock RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QUENZO_TEST=1" LABELS "${_labels}" ${_lock})
endfunction()

function(quenzo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${QUENZO_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS})
endfunction()
