hx_add_test(odbc_tests SOURCES connection_test.cpp dialect_test.cpp gateway_direct_test.cpp)
