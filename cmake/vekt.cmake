# vekt_add_tests(<library> <test sources>...): the one test executable of a
# library folder, registered with ctest as a single entry. It links the shared
# main (time zone and locale pinned) and the test helpers of platform/testing,
# and knows its data folder as VEKT_TEST_DATA, an absolute path: ctest runs it
# as a developer does, from any folder and with the environment it has.
function(vekt_add_tests library)
  set(target ${library}_tests)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${library} vekt_testing)
  target_compile_definitions(${target} PRIVATE
    VEKT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  add_test(NAME ${target} COMMAND ${target})
endfunction()

# vekt_c_stand_in(<target>): a library of ours that takes the place of a C
# library (a test fake, a shim) defines that library's entry points by name,
# with no header of ours declaring them first.
function(vekt_c_stand_in target)
  target_compile_options(${target} PRIVATE -Wno-missing-declarations)
endfunction()
