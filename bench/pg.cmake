# Both windows' reads on each PostgreSQL layer against libpq in the same process.
add_executable(pg_bench pg_bench.cpp)
target_link_libraries(pg_bench PRIVATE hx_employee_logic hx_query_logic hx_query PkgConfig::LIBPQ)
target_compile_definitions(pg_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
