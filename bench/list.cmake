# The maintenance window against the sqlite3 C API (and libpq) in the same process.
add_executable(list_bench list_bench.cpp)
target_link_libraries(list_bench PRIVATE hx_employee hx_query PkgConfig::SQLITE3)
target_compile_definitions(list_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The in-process anchor of the PostgreSQL rows; without libpq those rows say so.
pkg_check_modules(HX_BENCH_PQ IMPORTED_TARGET libpq)
if(HX_BENCH_PQ_FOUND)
  target_link_libraries(list_bench PRIVATE PkgConfig::HX_BENCH_PQ)
  target_compile_definitions(list_bench PRIVATE HX_BENCH_LIBPQ=1)
endif()
