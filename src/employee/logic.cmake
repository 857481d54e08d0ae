# The employee store, statements, numbering, field checks and photo fit of the maintenance
# window; no widgets.
add_library(hx_employee_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/employee_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/employee_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_navigation.cpp
)
target_include_directories(hx_employee_logic PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(hx_employee_logic PUBLIC hx_record hx_data hx_common)
