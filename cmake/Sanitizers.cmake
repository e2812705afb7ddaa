# The sanitizer builds. The test suite runs the unit tests only instrumented:
#
#   build/sanitize  clang, AddressSanitizer + UndefinedBehaviorSanitizer and
#                   libFuzzer's coverage: every unit-test executable and every
#                   libFuzzer target (core/<area>/fuzz/<name>_fuzz.cc, the
#                   host's decoders in desktop/host/fuzz/, area "host"), all
#                   linking the same instrumented libraries.
#   build/tsan      clang, ThreadSanitizer: the test files of the threaded
#                   parts that MIREL_THREAD_TESTS names, registered as "tsan.*".
#
# Both are this project configured again (MIREL_SANITIZE=address|thread,
# MIREL_UNIT_TESTS=ON, no interface bundle, no window) and driven from the
# main build, whose ctest runs their tests beside its own. The main build
# compiles only what ships plus the tests that need the shipped programs, so
# no source is compiled twice for the same purpose.

set(MIREL_FUZZ_SECONDS 15 CACHE STRING "How long each fuzz test fuzzes, in seconds")

# The threaded parts and the test files that drive them: the host's worker
# pool, dispatcher and HTTP bridge, the store's write queue, the integration
# runner, its timer and lock. Each module's thread-sanitizer test executable
# is built from its files here only, linking no other module's tests.
set(MIREL_THREAD_TESTS
    desktop/host/worker_pool_test.cc desktop/host/dispatcher_test.cc
    desktop/host/http_bridge_test.cc
    core/storage/write_queue_test.cc
    core/sync/integration_runner_test.cc core/sync/sync_lock_test.cc core/sync/timer_test.cc)

# Flags of a sanitizer build, for every target of the project.
macro(mirel_sanitizer_flags)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MIREL_SANITIZE=${MIREL_SANITIZE} needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # -O1 and line tables only keep the reports readable and the compile
  # short; asserts stay on.
  add_compile_options(-O1 -gline-tables-only -fno-omit-frame-pointer)
  # Some ninety instrumented executables: lld links them several times
  # faster than the system linker.
  add_link_options(-fuse-ld=lld)
  if(MIREL_SANITIZE STREQUAL "address")
    # fuzzer-no-link: the coverage the fuzz targets steer by; the unit tests
    # link without libFuzzer and the sanitizer runtime answers the hooks.
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(MIREL_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
  else()
    message(FATAL_ERROR "MIREL_SANITIZE is address or thread, not '${MIREL_SANITIZE}'")
  endif()
endmacro()

# In the address build: the libFuzzer targets and their tests.
function(mirel_fuzz_targets)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/*/fuzz/*_fuzz.cc
       ${PROJECT_SOURCE_DIR}/desktop/host/fuzz/*_fuzz.cc)
  set(targets)
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" base ${name})
    get_filename_component(area_dir ${dir} DIRECTORY)
    get_filename_component(area ${area_dir} NAME)
    set(target ${area}_${name})
    add_executable(${target} ${source})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # The linker takes from the libraries only what the target reaches.
    target_link_libraries(${target} PRIVATE mirel_core_commands)
    if(area STREQUAL "host")
      target_link_libraries(${target} PRIVATE mirel_host)
    endif()
    list(APPEND targets ${target})

    set(seeds)
    set(seed_list ${dir}/${base}.seeds)
    if(EXISTS ${seed_list})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seed_list})
      file(STRINGS ${seed_list} globs REGEX "^[^#]")
      foreach(glob IN LISTS globs)
        file(GLOB matched CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${glob})
        list(APPEND seeds ${matched})
      endforeach()
    elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/testdata/${area})
      file(GLOB_RECURSE seeds CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/testdata/${area}/*)
    endif()
    list(REMOVE_DUPLICATES seeds)
    set(test fuzz_${area}_${base})
    add_test(NAME ${test}
             COMMAND ${PROJECT_SOURCE_DIR}/fuzz/run_target.sh $<TARGET_FILE:${target}>
                     ${MIREL_FUZZ_SECONDS} ${CMAKE_BINARY_DIR}/fuzz-runs/${test} ${seeds})
    math(EXPR limit "${MIREL_FUZZ_SECONDS} + 300")
    set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT ${limit} COST ${MIREL_FUZZ_SECONDS})
  endforeach()
  add_custom_target(mirel_fuzz_targets DEPENDS ${targets})
endfunction()

# In a sanitizer build: the target the main build asks for.
function(mirel_sanitizer_checks)
  get_property(tests GLOBAL PROPERTY MIREL_UNIT_TEST_TARGETS)
  set(deps ${tests})
  if(MIREL_SANITIZE STREQUAL "address")
    mirel_fuzz_targets()
    list(APPEND deps mirel_fuzz_targets)
  endif()
  add_custom_target(mirel_checks DEPENDS ${deps})
endfunction()

# In the main build with tests: configure, build and include both.
function(mirel_sanitizer_builds)
  find_program(MIREL_CLANG_CXX NAMES clang++ clang++-14)
  find_program(MIREL_CLANG_CC NAMES clang clang-14)
  if(NOT MIREL_CLANG_CXX OR NOT MIREL_CLANG_CC)
    message(FATAL_ERROR "The test suite builds its unit tests with clang's sanitizers: "
                        "install clang and libclang-rt-14-dev")
  endif()
  include(ExternalProject)
  # Ninja inside ninja shares no job limit; each build takes one job per
  # core, and the machine's scheduler shares them.
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(includes)
  foreach(mode address thread)
    if(mode STREQUAL "address")
      set(dir ${CMAKE_BINARY_DIR}/sanitize)
    else()
      set(dir ${CMAKE_BINARY_DIR}/tsan)
    endif()
    ExternalProject_Add(mirel_${mode}_build
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${dir}
      CMAKE_GENERATOR Ninja
      CMAKE_ARGS -DCMAKE_CXX_COMPILER=${MIREL_CLANG_CXX} -DCMAKE_C_COMPILER=${MIREL_CLANG_CC}
                 -DCMAKE_BUILD_TYPE= -DMIREL_SANITIZE=${mode} -DMIREL_UNIT_TESTS=ON
                 -DMIREL_BUILD_TESTS=OFF -DMIREL_BUILD_WEB=OFF -DMIREL_BUILD_DESKTOP=OFF
                 -DMIREL_WERROR=${MIREL_WERROR} -DMIREL_PRECOMPILE=${MIREL_PRECOMPILE}
                 -DMIREL_FUZZ_SECONDS=${MIREL_FUZZ_SECONDS}
      BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target mirel_checks --parallel ${cores}
      INSTALL_COMMAND ""
      # The inner build decides what changed; it also picks up new files.
      BUILD_ALWAYS ON
      CONFIGURE_HANDLED_BY_BUILD ON)
    string(APPEND includes "subdirs(\"${dir}\")\n")
  endforeach()
  set(file ${CMAKE_BINARY_DIR}/sanitizer_tests.cmake)
  file(WRITE ${file} "${includes}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
