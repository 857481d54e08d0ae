hx_add_test(remote_tests SOURCES signing_test.cpp wire_format_test.cpp)
