# Every dependency comes from a Debian package installed by
# scripts/install-deps.sh; nothing is fetched at configure time.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
find_path(TSL_ORDERED_MAP_INCLUDE_DIR tsl/ordered_map.h REQUIRED)
add_library(tsl_ordered_map INTERFACE)
target_include_directories(tsl_ordered_map SYSTEM INTERFACE ${TSL_ORDERED_MAP_INCLUDE_DIR})

# The UI kit: Widgets (not QML), SVG for its icons, D-Bus for the desktop's
# appearance settings; Debian 12 ships 6.4.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Svg DBus)

if(TOLVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # QTest's simulated clicks and key presses for the kit's widget tests.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()
if(TOLVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Standalone Asio decides between aligned_alloc and operator new from a
# library macro that is only defined once a standard header has been seen,
# so translation units that include Asio first would allocate one way and
# free the other. Fix the choice for every unit.
add_compile_definitions(ASIO_DISABLE_STD_ALIGNED_ALLOC ASIO_NO_DEPRECATED)
# ThreadSanitizer does not model the fences Asio puts around handler calls;
# the scheduler's own locks already order them, so build without the fences
# there instead of drowning the build in -Wtsan warnings.
if(TOLVANE_SANITIZE MATCHES "thread")
  add_compile_definitions(ASIO_DISABLE_FENCED_BLOCK)
endif()
