# Helpers that keep the per-folder CMake files short. Sources are found by
# globbing so that adding a file never means editing a list elsewhere.

# pellmark_library(NAME DIR dir [DEPS ...])
# A static library from every .cpp below DIR; headers are included as
# "dir/File.hpp" relative to the project root.
function(pellmark_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The options of the tests' own code, in test programs and in their support
# libraries alike. Generating the sanitizer checks for every expansion of the
# test macros is most of a test program's build time; the libraries under
# test keep every check at full strength, the tests' own code keeps all but
# the dynamic-type check and is not optimised.
function(pellmark_test_code target)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(TOLVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(TOLVANE_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# pellmark_test_support(NAME SOURCES ... [OBJECT] [DEPS ...])
# Test support used by more than one program (test programs and their peer
# programs), compiled once as a static library. SOURCES are relative to
# tests/ and are left out of the test program whose folder holds them.
# OBJECT links every object into each program that names the library, for
# support that registers itself with GoogleTest when the program starts
# (nothing refers to it, so an archive would leave it out).
function(pellmark_test_support name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} GTest::gtest)
  pellmark_test_code(${name})
  set_property(GLOBAL APPEND PROPERTY TOLVANE_TEST_SUPPORT_SOURCES ${ARG_SOURCES})
endfunction()

# pellmark_test(NAME DIR dir [CONCURRENT] [ALONE filter ALONE_NAME name] [DEPS ...])
# One GoogleTest program from every .cpp below tests/DIR (except the sources
# of support libraries), registered with CTest as one test (two with ALONE,
# below). CONCURRENT marks programs that are also run under ThreadSanitizer:
# those whose cases run the code under test on more than one thread. Their
# cases live in the *_concurrent folders, so the ThreadSanitizer build
# compiles only them.
function(pellmark_test name)
  cmake_parse_arguments(ARG "CONCURRENT" "DIR;ALONE;ALONE_NAME" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp)
  get_property(support GLOBAL PROPERTY TOLVANE_TEST_SUPPORT_SOURCES)
  if(support)
    list(REMOVE_ITEM sources ${support})
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  pellmark_test_code(${name})
  # ALONE: the tests matching this gtest filter run as the entry ALONE_NAME,
  # beside the rest, instead of lengthening the program's one entry.
  set(entries ${name})
  if(ARG_ALONE)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${ARG_ALONE})
    add_test(NAME ${ARG_ALONE_NAME} COMMAND ${name} --gtest_filter=${ARG_ALONE})
    list(APPEND entries ${ARG_ALONE_NAME})
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${entries} PROPERTIES ENVIRONMENT "TOLVANE_TEST=1")
  if(TOLVANE_SANITIZE MATCHES "thread")
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ThreadSanitizerSuppressions.cpp)
  endif()
  if(ARG_CONCURRENT)
    set_tests_properties(${entries} PROPERTIES LABELS concurrent)
    add_dependencies(concurrent_tests ${name})
  endif()
endfunction()

# pellmark_bench(NAME SOURCES ... DEPS ...)
function(pellmark_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(benchmarks ${name})
endfunction()
