# Remote mode: latency against direct mode, and the server under concurrent clients
# (bench/remote_vs_pgbench.sh runs the latter beside pgbench -S).
foreach(name remote_latency_bench remote_load_bench remote_slow_clients_bench)
  add_executable(${name} ${name}.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE hx_data PkgConfig::SQLITE3 PkgConfig::HTTPLIB)
  target_compile_definitions(${name} PRIVATE HX_SERVER_EXE="$<TARGET_FILE:hx40210-server>")
  add_dependencies(${name} hx40210-server)
endforeach()
