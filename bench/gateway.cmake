# OpenQuery of a wide result against the sqlite3 shell reading the same query.
add_executable(gateway_bench gateway_bench.cpp)
target_link_libraries(gateway_bench PRIVATE hx_data PkgConfig::SQLITE3)
