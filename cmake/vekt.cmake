# vekt_add_tests(<library> <test sources>...): the one test executable of a
# library folder, registered with ctest as a single entry.
function(vekt_add_tests library)
  set(target ${library}_tests)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${library} GTest::gtest_main)
  # Tests never follow the machine's time zone or locale.
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "TZ=America/Sao_Paulo;LC_ALL=C"
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
endfunction()
