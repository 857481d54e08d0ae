# The field history's cost: a save and the employee list with its triggers and without.
add_executable(history_bench history_bench.cpp)
target_link_libraries(history_bench PRIVATE hx_employee_logic PkgConfig::SQLITE3)
target_compile_definitions(history_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
