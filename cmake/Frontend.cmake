# The embedded front end: tarnis-embed compresses the built front-end folder into one blob, which a
# generated source links into the program's read-only data (no byte arrays in source).
set(TARNIS_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend/bootstrap CACHE PATH
  "The built front-end folder whose files the program embeds")

add_executable(tarnis-embed ${PROJECT_SOURCE_DIR}/tools/embed/main.cpp)
target_link_libraries(tarnis-embed PRIVATE tarnis_lib)
set_target_properties(tarnis-embed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

file(GLOB_RECURSE TARNIS_FRONTEND_FILES CONFIGURE_DEPENDS ${TARNIS_FRONTEND_DIR}/*)
set(TARNIS_EMBEDDED_BLOB ${PROJECT_BINARY_DIR}/generated/embedded_files.bin)
add_custom_command(
  OUTPUT ${TARNIS_EMBEDDED_BLOB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tarnis-embed> ${TARNIS_FRONTEND_DIR} ${TARNIS_EMBEDDED_BLOB}
  DEPENDS tarnis-embed ${TARNIS_FRONTEND_FILES}
  COMMENT "Embedding the front-end files of ${TARNIS_FRONTEND_DIR}"
  VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/tools/embed/blob.cpp.in ${PROJECT_BINARY_DIR}/generated/embedded_files_blob.cpp @ONLY)
add_library(tarnis_embedded_files STATIC ${PROJECT_BINARY_DIR}/generated/embedded_files_blob.cpp)
set_source_files_properties(${PROJECT_BINARY_DIR}/generated/embedded_files_blob.cpp PROPERTIES
  OBJECT_DEPENDS ${TARNIS_EMBEDDED_BLOB})
add_custom_target(tarnis_embedded_blob DEPENDS ${TARNIS_EMBEDDED_BLOB})
add_dependencies(tarnis_embedded_files tarnis_embedded_blob)
