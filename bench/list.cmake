# The employee list of the maintenance window against the sqlite3 shell.
add_executable(list_bench list_bench.cpp)
target_link_libraries(list_bench PRIVATE hx_employee hx_query PkgConfig::SQLITE3)
target_compile_definitions(list_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
