# Both windows' reads at a branch size against the sqlite3 C API in the same process.
add_executable(read_bench read_bench.cpp)
target_link_libraries(read_bench PRIVATE hx_employee hx_query PkgConfig::SQLITE3)
target_compile_definitions(read_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
