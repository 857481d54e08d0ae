# Reading and dry-running an import of a branch's employees, CSV and XLSX, and writing an
# import of new hires on SQLite.
add_executable(import_bench import_bench.cpp ${PROJECT_SOURCE_DIR}/tests/import/import_fixture.cpp)
target_include_directories(import_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/import)
target_link_libraries(import_bench PRIVATE hx_employee_import hx_import hx_export PkgConfig::SQLITE3)
target_compile_definitions(import_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
