# The libFuzzer targets (core/<area>/fuzz/<name>_fuzz.cc, and the host's
# decoders in desktop/host/fuzz/<name>_fuzz.cc, area "host") in the test suite:
# built by clang in a build directory of their own (fuzz/CMakeLists.txt) and
# registered as one ctest test each, fuzz_<area>_<name>, that fuzzes for
# MIREL_FUZZ_SECONDS on the target's seeds. The seeds are the files matched by
# the globs in <folder>/fuzz/<name>.seeds (one per line, relative to the
# repository root), else every file of testdata/<area>.
#
# Without clang and its libFuzzer runtime (Debian: clang, libclang-rt-14-dev)
# the targets are left out with a message.

set(MIREL_FUZZ_SECONDS 15 CACHE STRING "How long each fuzz test fuzzes, in seconds")

function(mirel_fuzz_targets)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/*/fuzz/*_fuzz.cc
       ${PROJECT_SOURCE_DIR}/desktop/host/fuzz/*_fuzz.cc)
  if(NOT sources)
    return()
  endif()
  find_program(MIREL_FUZZ_CXX NAMES clang++ clang++-14)
  find_program(MIREL_FUZZ_CC NAMES clang clang-14)
  if(NOT MIREL_FUZZ_CXX OR NOT MIREL_FUZZ_CC)
    message(STATUS "Fuzz tests skipped: clang++ not found (install clang and libclang-rt-14-dev)")
    return()
  endif()
  # clang without its compiler-rt has no libFuzzer; find out once, cheaply.
  set(probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
  file(MAKE_DIRECTORY ${probe_dir})
  file(WRITE ${probe_dir}/probe.cc
       "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${MIREL_FUZZ_CXX} -fsanitize=fuzzer,address,undefined
                          ${probe_dir}/probe.cc -o ${probe_dir}/probe
                  RESULT_VARIABLE probe_failed OUTPUT_QUIET ERROR_QUIET)
  if(probe_failed)
    message(STATUS "Fuzz tests skipped: ${MIREL_FUZZ_CXX} cannot link libFuzzer "
                   "(install libclang-rt-14-dev)")
    return()
  endif()

  include(ExternalProject)
  # Ninja inside ninja shares no job limit; one job per core keeps the two
  # builds from crowding the machine more than the main build alone does.
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(fuzz_bin ${CMAKE_BINARY_DIR}/fuzz)
  set(launcher)
  if(CCACHE_PROGRAM)
    set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM}
                 -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
  endif()
  ExternalProject_Add(mirel_fuzz
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
    BINARY_DIR ${fuzz_bin}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${MIREL_FUZZ_CXX} -DCMAKE_C_COMPILER=${MIREL_FUZZ_CC}
               -DMIREL_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${launcher}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${cores}
    INSTALL_COMMAND ""
    # The inner build decides what changed; it also picks up new targets.
    BUILD_ALWAYS ON
    CONFIGURE_HANDLED_BY_BUILD ON)

  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" base ${name})
    get_filename_component(area_dir ${dir} DIRECTORY)
    get_filename_component(area ${area_dir} NAME)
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
             COMMAND ${PROJECT_SOURCE_DIR}/fuzz/run_target.sh ${fuzz_bin}/${area}_${name}
                     ${MIREL_FUZZ_SECONDS} ${CMAKE_BINARY_DIR}/fuzz-runs/${test} ${seeds})
    math(EXPR limit "${MIREL_FUZZ_SECONDS} + 300")
    set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  endforeach()
endfunction()

if(MIREL_BUILD_TESTS)
  mirel_fuzz_targets()
endif()
