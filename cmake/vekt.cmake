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

# Unity builds: each target compiles its sources in batches, one translation
# unit per batch, so the heavy headers (GoogleTest, Qt, the standard library)
# are parsed once a batch instead of once a file; a full build takes a fraction
# of the time. Files of one batch share their file scope: two helpers of the
# same name in anonymous namespaces (or static) of two files collide. Give such
# helpers names of their own, or compile the file alone with
# vekt_compile_alone() beside its target. Errors still name the original file
# and line.
# -DVEKT_UNITY_BUILD=OFF compiles file by file (quicker to rebuild one file).
option(VEKT_UNITY_BUILD "Compile each target's sources in batches" ON)
set(VEKT_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one unity batch")
if(VEKT_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VEKT_UNITY_BATCH_SIZE})
  # A class of a named namespace holding a type of a file's anonymous
  # namespace is sound in that file, but g++ warns about it once the file is
  # included into a batch, as it would in a header.
  add_compile_options(-Wno-subobject-linkage)
endif()

# vekt_compile_alone(<sources>...): sources of the current folder that keep a
# translation unit of their own in a unity build, because a name at their file
# scope (an anonymous namespace's helper or constant) is also one of another
# file of the same target.
function(vekt_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
