# rp_add_test(<name> [AS_BUILDER] SOURCES ... LIBS ...): one GoogleTest binary, run by ctest.
# rp_add_widget_test(<name> SOURCES ... LIBS ...): the same for widget tests,
# whose main() makes the QApplication (offscreen) and checks that every test
# closes the windows it opened.
# Tests run unprivileged even when the build runs as root, so that read-only
# and unreadable files behave as they do for users; AS_BUILDER runs one as the
# user who builds (tests of make install and make package, which write into
# the build folder).
# Without RP_TESTS the tests are declared but neither built nor run, against
# empty stand-ins for GoogleTest, so that the build needs none of it.
if(NOT RP_TESTS)
  foreach(stand_in GTest::gtest GTest::gtest_main GTest::gmock GTest::gmock_main)
    if(NOT TARGET ${stand_in})
      add_library(${stand_in} INTERFACE IMPORTED)
    endif()
  endforeach()
endif()

function(rp_register_test name)
  cmake_parse_arguments(R "AS_BUILDER" "" "" ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT RP_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(R_AS_BUILDER)
    add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-unprivileged.sh $<TARGET_FILE:${name}>)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

function(rp_add_test name)
  cmake_parse_arguments(T "AS_BUILDER" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(T_AS_BUILDER)
    rp_register_test(${name} AS_BUILDER)
  else()
    rp_register_test(${name})
  endif()
endfunction()

function(rp_add_widget_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} rp_widget_testing Qt6::Test GTest::gtest)
  rp_register_test(${name})
endfunction()
