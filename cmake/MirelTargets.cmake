# Shared target conventions: every C++ module is a static library built from
# the sources of its folder, with its *_test.cc files beside them forming one
# GoogleTest executable per module.

function(mirel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wnon-virtual-dtor -Wno-missing-field-initializers)
  if(MIREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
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
  if(MIREL_BUILD_TESTS AND tests)
    add_executable(${M_NAME}_tests ${tests})
    target_link_libraries(${M_NAME}_tests PRIVATE ${M_NAME} ${M_TEST_LIBS}
                          GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${M_NAME}_tests PRIVATE
                               MIREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    mirel_warnings(${M_NAME}_tests)
    gtest_discover_tests(${M_NAME}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)
  endif()
endfunction()
