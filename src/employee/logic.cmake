# The employee record, its store, statements, numbering, field checks and photo fit of the
# maintenance window; no widgets.
add_library(hx_employee_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/code_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/employee_logic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/employee_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/employee_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_navigation.cpp
)
target_include_directories(hx_employee_logic PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(hx_employee_logic PUBLIC hx_data hx_common)

# The list of employees written to a spreadsheet file.
add_library(hx_employee_export STATIC ${CMAKE_CURRENT_LIST_DIR}/employee_export.cpp)
target_include_directories(hx_employee_export PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(hx_employee_export PUBLIC hx_employee_logic hx_export)
