# Shared target conventions: every C++ module is a static library built from
# the sources of its folder, with its *_test.cc files beside them forming one
# GoogleTest executable per module.
#
# The unit-test executables are built when MIREL_UNIT_TESTS is on: in the
# sanitizer builds that the test suite drives (cmake/Sanitizers.cmake), or in
# any build for a quick uninstrumented run. In the thread-sanitizer build a
# module gets one only from its files that MIREL_THREAD_TESTS names. Tests that bound the process's own memory (files named
# memory_test.cc or *_memory_test.cc) cannot run under a sanitizer's
# allocator: the main build gives them an uninstrumented <module>_memory_tests.

function(mirel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wnon-virtual-dtor -Wno-missing-field-initializers)
  if(MIREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The headers that nearly every source parses, compiled once per build: one
# header for the libraries and one for the test executables, each reused by
# every target of its kind. A header per target cost a full parse of the
# JSON and GoogleTest headers some thirty times over in each build.
set(MIREL_COMMON_HEADERS <nlohmann/json.hpp> <string> <vector> <map> <optional>
    <functional> <memory>)
set(MIREL_TEST_HEADERS ${MIREL_COMMON_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# The compiler takes a precompiled header only where the flags match the ones
# it was made with, so the donors get exactly what their users get.
function(mirel_precompile_donor donor)
  if(TARGET ${donor})
    return()
  endif()
  add_library(${donor} STATIC ${PROJECT_SOURCE_DIR}/cmake/precompiled.cc)
  target_link_libraries(${donor} PRIVATE nlohmann_json::nlohmann_json)
  mirel_warnings(${donor})
  if(donor STREQUAL "mirel_test_precompiled")
    target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock)
    mirel_test_definitions(${donor})
    target_precompile_headers(${donor} PRIVATE ${MIREL_TEST_HEADERS})
  else()
    target_precompile_headers(${donor} PRIVATE ${MIREL_COMMON_HEADERS})
  endif()
endfunction()

# mirel_precompile(target library|test)
function(mirel_precompile target kind)
  if(NOT MIREL_PRECOMPILE)
    return()
  endif()
  if(kind STREQUAL "test")
    set(donor mirel_test_precompiled)
  else()
    set(donor mirel_precompiled)
  endif()
  mirel_precompile_donor(${donor})
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

function(mirel_test_definitions target)
  target_compile_definitions(${target} PRIVATE MIREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# mirel_test_executable(target sources libs prefix)
function(mirel_test_executable target sources libs prefix)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${libs} GTest::gtest GTest::gtest_main GTest::gmock)
  mirel_test_definitions(${target})
  mirel_warnings(${target})
  if(MIREL_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cc)
  endif()
  mirel_precompile(${target} test)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${prefix}"
                       PROPERTIES TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY MIREL_UNIT_TEST_TARGETS ${target})
endfunction()

# mirel_module(NAME name DIR dir [LIBS ...] [TEST_LIBS ...] [EXCLUDE regex])
function(mirel_module)
  cmake_parse_arguments(M "" "NAME;DIR;EXCLUDE" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${M_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${M_DIR}/*_test.cc)
  list(REMOVE_ITEM srcs ${tests})
  if(M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${M_EXCLUDE}")
  endif()
  add_library(${M_NAME} STATIC ${srcs})
  target_include_directories(${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_LIBS})
  mirel_warnings(${M_NAME})
  mirel_precompile(${M_NAME} library)

  set(memory_tests ${tests})
  list(FILTER memory_tests INCLUDE REGEX "(/|_)memory_test\\.cc$")
  if(memory_tests)
    list(REMOVE_ITEM tests ${memory_tests})
    if(MIREL_BUILD_TESTS AND NOT MIREL_SANITIZE)
      mirel_test_executable(${M_NAME}_memory_tests "${memory_tests}" "${M_NAME};${M_TEST_LIBS}"
                            "")
    endif()
  endif()
  if(NOT MIREL_UNIT_TESTS OR NOT tests)
    return()
  endif()
  set(test_libs ${M_TEST_LIBS})
  set(prefix "")
  if(MIREL_SANITIZE STREQUAL "thread")
    set(thread_tests)
    foreach(file IN LISTS MIREL_THREAD_TESTS)
      if(${PROJECT_SOURCE_DIR}/${file} IN_LIST tests)
        list(APPEND thread_tests ${PROJECT_SOURCE_DIR}/${file})
      endif()
    endforeach()
    if(NOT thread_tests)
      return()
    endif()
    set(tests ${thread_tests})
    list(FILTER test_libs EXCLUDE REGEX "^mirel_")
    set(prefix "tsan.")
  endif()
  mirel_test_executable(${M_NAME}_tests "${tests}" "${M_NAME};${test_libs}" "${prefix}")
endfunction()
