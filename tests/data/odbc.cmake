hx_add_test(odbc_tests SOURCES odbc_test.cpp dialect_test.cpp gateway_direct_test.cpp)
