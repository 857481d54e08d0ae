# OpenQuery of a wide result against the sqlite3 shell reading the same query.
pkg_check_modules(BENCH_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
add_executable(gateway_bench gateway_bench.cpp)
target_link_libraries(gateway_bench PRIVATE hx_data PkgConfig::BENCH_SQLITE3)
