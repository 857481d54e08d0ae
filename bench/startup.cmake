# Start-up: exec of hx40210 to its window mapped with the first screenful of the list painted,
# against an empty Qt Widgets window; and the peak memory of a list reload.
add_executable(startup_anchor startup_anchor.cpp)
target_link_libraries(startup_anchor PRIVATE Qt6::Widgets)
add_executable(startup_bench startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE hx_employee hx_query PkgConfig::SQLITE3)
target_compile_definitions(startup_bench PRIVATE HX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(startup_bench hx40210 startup_anchor)
