# rp_add_test(<name> SOURCES ... LIBS ...): one GoogleTest binary, run by ctest.
# rp_add_widget_test(<name> SOURCES ... LIBS ...): the same for widget tests,
# whose main() makes the QApplication (offscreen) and checks that every test
# closes the windows it opened.
# Tests run unprivileged even when the build runs as root, so that read-only
# and unreadable files behave as they do for users.
function(rp_register_test name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-unprivileged.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

function(rp_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  rp_register_test(${name})
endfunction()

function(rp_add_widget_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} rp_widget_testing Qt6::Test GTest::gtest)
  rp_register_test(${name})
endfunction()
