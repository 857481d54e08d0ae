# Both windows' reads at a branch size, on each SQLite layer, against the sqlite3 shell.
add_executable(read_bench read_bench.cpp)
target_link_libraries(read_bench PRIVATE hx_employee_logic hx_query_logic hx_query
  PkgConfig::SQLITE3)
target_compile_definitions(read_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
