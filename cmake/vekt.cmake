# Options of the test programs' own sources (why: in vekt_add_tests), shared
# with the GoogleTest precompiled for them.
set(VEKT_TEST_OPTIONS "$<$<CONFIG:Release>:-Og;-Wno-maybe-uninitialized>")

# vekt_add_tests(<library> <test sources>...): the one test executable of a
# library folder, registered with ctest as a single entry. It links the shared
# main (time zone and locale pinned) and the test helpers of platform/testing,
# and knows its data folder as VEKT_TEST_DATA, an absolute path: ctest runs it
# as a developer does, from any folder and with the environment it has.
function(vekt_add_tests library)
  set(target ${library}_tests)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${library} vekt_testing)
  # An optimised build is there to test the product's code as the optimiser
  # reads it; the test program's own sources, most of such a build's work,
  # are compiled at -Og, which takes about a fifth less time than -O2. There
  # g++ 12 reports std::function members inside libstdc++'s <regex> as maybe
  # uninitialised once a unity batch inlines them (a false positive: -O2 and
  # the same files one by one are quiet), so that warning is off for them.
  target_compile_options(${target} PRIVATE ${VEKT_TEST_OPTIONS})
  target_compile_definitions(${target} PRIVATE
    VEKT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  # A test file's fixtures live in its anonymous namespace, GoogleTest's
  # TEST_F classes outside it.
  vekt_file_local_types(${target})
  add_test(NAME ${target} COMMAND ${target})
endfunction()

# Runs a test's command on an X display of its own. xvfb-run -a picks a free
# display number by looking, not by locking: the lock keeps two such tests
# from picking together, whichever ctest runs them (the test command runs two
# builds' tests side by side). Their RESOURCE_LOCK xvfb keeps one ctest from
# holding a slot while waiting for it.
set(VEKT_XVFB_RUN flock --close /tmp/vekt-xvfb.lock xvfb-run -a)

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
# same name in anonymous namespaces (or static) of two files collide, and
# which files share a batch changes as files come and go. Give a helper of a
# source a name of its own (or, when it is a copy, one home in a header). A
# file whose whole content is its own (a test file: its fixtures, constants
# and tests) opens its anonymous namespace as
#   namespace {
#   namespace VEKT_UNITY_ID {
# a namespace of its own in a batch (CMake's UNITY_BUILD_UNIQUE_ID), nothing
# in a build file by file. Errors still name the original file and line.
# -DVEKT_UNITY_BUILD=OFF compiles file by file (quicker to rebuild one file).
option(VEKT_UNITY_BUILD "Compile each target's sources in batches" ON)
set(VEKT_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one unity batch")
if(VEKT_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VEKT_UNITY_BATCH_SIZE})
  set(CMAKE_UNITY_BUILD_UNIQUE_ID VEKT_UNITY_ID)
else()
  add_compile_definitions(VEKT_UNITY_ID=)
endif()

# vekt_file_local_types(<target>...): targets whose sources define classes
# outside their anonymous namespace over a type inside it (a library's Impl
# holding a file-local type; GoogleTest's TEST_F classes, defined at global
# scope, deriving from a fixture of the file's anonymous namespace). Sound in
# one file; g++ flags it (-Wsubobject-linkage) only once a unity batch
# includes the file, as it would in a header.
function(vekt_file_local_types)
  if(VEKT_UNITY_BUILD)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endforeach()
  endif()
endfunction()

# vekt_gcc12_string_bounds(<sources>...): sources of the current folder on
# which g++ 12 at -O2 reports bounds it invents inside libstdc++'s
# char_traits.h, in the inlined copy that moves a string temporary built on by
# operator+ (std::string("ful") + c + "..."): "forming offset [32, 38] is out
# of the bounds [0, 32]" of the temporary (-Warray-bounds); the same copy draws
# -Wrestrict and -Wstringop-overflow in other shapes. GCC bugs 105329 and
# 105651, false positives later compilers no longer give. The three are off
# for these sources on g++ 12 only (each then keeps a translation unit of its
# own); everywhere else they stay on.
function(vekt_gcc12_string_bounds)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS
      -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow)
  endif()
endfunction()

# vekt_compile_alone(<sources>...): sources of the current folder that keep a
# translation unit of their own in a unity build; beside the call, the reason
# the file cannot share a batch.
function(vekt_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Precompiled headers: the standard library's headers (and GoogleTest's) are
# parsed once a build into one header each holder target below makes,
# and every library and program reuses the one its kind needs, instead of each
# translation unit parsing them again. A header a file forgets to include is
# then found anyway: -DVEKT_PRECOMPILED_HEADERS=OFF -DVEKT_UNITY_BUILD=OFF
# compiles each file by itself with what it includes.
option(VEKT_PRECOMPILED_HEADERS "Reuse one parse of the heavy system headers" ON)
set(VEKT_PCH_STD <algorithm> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
    <optional> <string> <string_view> <vector>)

function(vekt_pch_holder name)
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/holder.cpp)
  target_precompile_headers(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

if(VEKT_PRECOMPILED_HEADERS)
  vekt_pch_holder(vekt_pch_std ${VEKT_PCH_STD})
  if(VEKT_BUILD_TESTS OR VEKT_BUILD_BENCHMARKS)
    vekt_pch_holder(vekt_pch_gtest ${VEKT_PCH_STD} <gtest/gtest.h>)
    target_link_libraries(vekt_pch_gtest PRIVATE GTest::gtest)
  endif()
elseif(NOT VEKT_UNITY_BUILD AND VEKT_BUILD_TESTS)
  # File by file, a test source whose first line of code includes GoogleTest
  # is given it precompiled: the compiler reads it in place of that very line,
  # so the source still compiles with what it includes and nothing more, in
  # about a quarter less time.
  vekt_pch_holder(vekt_pch_gtest_first <gtest/gtest.h>)
  target_link_libraries(vekt_pch_gtest_first PRIVATE GTest::gtest)
  target_compile_options(vekt_pch_gtest_first PRIVATE ${VEKT_TEST_OPTIONS})
endif()

# _vekt_links(<out> <target> <pattern>): whether the target links, directly or
# through libraries of ours, something whose name matches the pattern, or is
# compiled with an option matching it.
function(_vekt_links out target pattern)
  set(found OFF)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(options ${target} COMPILE_OPTIONS)
  foreach(link IN LISTS links options)
    if(link MATCHES "${pattern}")
      set(found ON)
    elseif(TARGET ${link} AND link MATCHES "^vekt_")
      _vekt_links(inner ${link} "${pattern}")
      if(inner)
        set(found ON)
      endif()
    endif()
    if(found)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# _vekt_gtest_first(<target>): the target's sources that open with
# "#include <gtest/gtest.h>" reuse its precompiled copy; the others compile
# without it.
function(_vekt_gtest_first target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(others "")
  set(some OFF)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    set(first "")
    if(path MATCHES "\\.cpp$")
      file(STRINGS ${path} first REGEX "^[ \t]*#" LIMIT_COUNT 1)
    endif()
    if(first STREQUAL "#include <gtest/gtest.h>")
      set(some ON)
    else()
      list(APPEND others ${path})
    endif()
  endforeach()
  if(some)
    target_precompile_headers(${target} REUSE_FROM vekt_pch_gtest_first)
    if(others)
      set_source_files_properties(${others} TARGET_DIRECTORY ${target} PROPERTIES
        SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# vekt_precompile_headers(<folder>): every library and program made under the
# folder reuses the precompiled header of its kind. Called once, at the end of
# the top-level list, when every target is known.
function(vekt_precompile_headers folder)
  if(NOT VEKT_PRECOMPILED_HEADERS AND NOT TARGET vekt_pch_gtest_first)
    return()
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^vekt_pch_")
      continue()
    endif()
    # A header precompiled for Windows-1252 text does not serve the
    # simulator's code, which speaks UTF-8 inside; nor code that uses Qt,
    # compiled position-independent as Qt asks (its few files are not worth
    # a header of their own).
    _vekt_links(other ${target} "^(-fexec-charset=UTF-8|Qt6::.*)$")
    if(other)
      continue()
    endif()
    _vekt_links(gtest ${target} "^GTest::")
    if(NOT VEKT_PRECOMPILED_HEADERS)
      if(gtest AND target MATCHES "_tests$")
        _vekt_gtest_first(${target})
      endif()
    elseif(gtest)
      target_precompile_headers(${target} REUSE_FROM vekt_pch_gtest)
    else()
      target_precompile_headers(${target} REUSE_FROM vekt_pch_std)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(inner IN LISTS folders)
    vekt_precompile_headers(${inner})
  endforeach()
endfunction()

# vekt_check_program_folders(<folder>): each test program over the
# application (vekt_app) has its program's folder to itself. The application
# keeps files there (base::PastaDoAplicativo: the logs, the voiding answers
# not stored yet, the authority a test installs), and its tests write and
# remove them; ctest runs the test programs side by side, and one would read
# what another is writing or removing. Called once, at the end of the
# top-level list, when every target is known.
function(vekt_check_program_folders folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT target MATCHES "_tests$")
      continue()
    endif()
    _vekt_links(app ${target} "^vekt_app$")
    if(NOT app)
      continue()
    endif()
    get_target_property(place ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT place)
      get_target_property(place ${target} BINARY_DIR)
    endif()
    string(MAKE_C_IDENTIFIER "${place}" key)
    get_property(other GLOBAL PROPERTY VEKT_PROGRAM_FOLDER_${key})
    if(other)
      message(FATAL_ERROR "The test programs ${other} and ${target} share the program folder "
        "${place}: give one a RUNTIME_OUTPUT_DIRECTORY of its own.")
    endif()
    set_property(GLOBAL PROPERTY VEKT_PROGRAM_FOLDER_${key} ${target})
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(inner IN LISTS folders)
    vekt_check_program_folders(${inner})
  endforeach()
endfunction()
