# Companion-program launchers.
hx_add_test(launcher_tests SOURCES launcher_test.cpp)
