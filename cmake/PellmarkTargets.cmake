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

# pellmark_test(NAME DIR dir [CONCURRENT] [DEPS ...])
# One GoogleTest program from every .cpp below tests/DIR, registered with
# CTest as one test. CONCURRENT marks programs that are also run under
# ThreadSanitizer.
function(pellmark_test name)
  cmake_parse_arguments(ARG "CONCURRENT" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${ARG_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TOLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TOLVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Generating the sanitizer checks for every expansion of the test macros
  # is most of a test program's build time; the libraries under test keep
  # every check at full strength, the tests' own code keeps all but the
  # dynamic-type check and is not optimised.
  if(TOLVANE_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(TOLVANE_SANITIZE MATCHES "undefined")
    target_compile_options(${name} PRIVATE -fno-sanitize=vptr)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "TOLVANE_TEST=1")
  if(ARG_CONCURRENT)
    set_tests_properties(${name} PROPERTIES LABELS concurrent)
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
