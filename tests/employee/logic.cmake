# Widget-free logic of the maintenance window.
hx_add_test(employee_logic_tests SOURCES employee_logic_test.cpp LIBS hx_employee_logic)
