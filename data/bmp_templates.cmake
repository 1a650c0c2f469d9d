# The BMP header templates header.bm, header16.bm and headtmx.bm, shipped in this folder,
# and the generator that makes them. `cmake --build <dir> --target regenerate_bmp_templates`
# writes them anew into the source tree; the screens tests regenerate them into a
# temporary directory and compare them byte for byte with the shipped files.
add_executable(make_bmp_templates ${CMAKE_CURRENT_LIST_DIR}/make_bmp_templates.cpp)
target_link_libraries(make_bmp_templates PRIVATE zx_options zx_screens)
set_target_properties(make_bmp_templates PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_custom_target(regenerate_bmp_templates
  COMMAND make_bmp_templates ${CMAKE_CURRENT_LIST_DIR}
  COMMENT "Writing header.bm, header16.bm and headtmx.bm into ${CMAKE_CURRENT_LIST_DIR}")
