# The sample Krattle archive of the demonstration journey, kept in data/samples/ and made
# by the test-side encoder: `cmake --build <dir> --target regenerate_sample_archive`
# writes it anew.
if(TARGET zx_archive_testkit)
  add_executable(make_sample_archive ${CMAKE_CURRENT_LIST_DIR}/samples/make_sample_archive.cpp)
  target_link_libraries(make_sample_archive PRIVATE zx_options zx_archive_testkit zx_platform)
  set_target_properties(make_sample_archive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  add_custom_target(regenerate_sample_archive
    COMMAND make_sample_archive ${CMAKE_CURRENT_LIST_DIR}/samples
    COMMENT "Writing journey.$Z into ${CMAKE_CURRENT_LIST_DIR}/samples")
endif()
