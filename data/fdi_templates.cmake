# The FDI header templates (haskon.hdr, corvane.hdr, lurven.hdr) are shipped in this
# folder; make_fdi_templates writes them. Rebuild them with the target
# fdi_templates_update, and the test fdi_templates_tests checks the shipped files.
add_executable(make_fdi_templates ${CMAKE_CURRENT_LIST_DIR}/make_fdi_templates.cpp)
target_link_libraries(make_fdi_templates PRIVATE zx_options zx_fdi zx_platform)
set_target_properties(make_fdi_templates PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/data)

add_custom_target(fdi_templates_update
  COMMAND make_fdi_templates ${CMAKE_CURRENT_LIST_DIR}
  COMMENT "Writing the FDI header templates into ${CMAKE_CURRENT_LIST_DIR}")

zx_test(fdi_templates_tests
  SOURCES ${PROJECT_SOURCE_DIR}/fdi/tests/fdi_templates_test.cpp
  LIBS zx_platform zx_testing)
if(TARGET fdi_templates_tests)
  add_dependencies(fdi_templates_tests make_fdi_templates)
  target_compile_definitions(fdi_templates_tests PRIVATE
    ZX_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}"
    ZX_TEMPLATE_GENERATOR="$<TARGET_FILE:make_fdi_templates>")
endif()
