# The front end: npm installs exactly what package-lock.json pins (only when the lock file changes), Vite
# builds the pages into frontend/dist, and tarnis-embed compresses that folder into one blob, which a
# generated source links into the program's read-only data (no byte arrays in source). Nothing is
# downloaded when the program runs.
find_program(TARNIS_NPM npm REQUIRED)
set(TARNIS_FRONTEND_SOURCE ${PROJECT_SOURCE_DIR}/frontend)
set(TARNIS_FRONTEND_DIR ${TARNIS_FRONTEND_SOURCE}/dist)
set(TARNIS_GENERATED ${PROJECT_BINARY_DIR}/generated)

set(TARNIS_NPM_STAMP ${TARNIS_GENERATED}/frontend-npm-ci.stamp)
add_custom_command(
  OUTPUT ${TARNIS_NPM_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNIS_GENERATED}
  COMMAND ${TARNIS_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNIS_NPM_STAMP}
  WORKING_DIRECTORY ${TARNIS_FRONTEND_SOURCE}
  DEPENDS ${TARNIS_FRONTEND_SOURCE}/package.json ${TARNIS_FRONTEND_SOURCE}/package-lock.json
  COMMENT "Installing the front end's packages (npm ci)"
  VERBATIM)

# The pages are listed by name: globbing the whole folder would walk node_modules at every build.
set(TARNIS_FRONTEND_PAGES
  index.html director.html director-desk/index.html sorn/index.html sorn/storyboard/index.html
  sorn/motion-player.html previz/index.html desk6/index.html pose-studio/editor/freepose.html kit/gallery.html
  director-desk/extension-video-smoke.html director-desk/character-import-smoke.html
  director-desk/action-runtime-smoke.html director-desk/panorama-export-smoke.html
  director-desk/extension-protocol-smoke.html director-desk/route-action-smoke.html
  director-desk/gaussian-splat-experiment.html)
list(TRANSFORM TARNIS_FRONTEND_PAGES PREPEND ${TARNIS_FRONTEND_SOURCE}/)
# kit/ holds the generator of the model kit that the build writes among the pages' files.
file(GLOB_RECURSE TARNIS_FRONTEND_INPUTS CONFIGURE_DEPENDS
  ${TARNIS_FRONTEND_SOURCE}/src/* ${TARNIS_FRONTEND_SOURCE}/public/* ${TARNIS_FRONTEND_SOURCE}/kit/*)
set(TARNIS_FRONTEND_STAMP ${TARNIS_GENERATED}/frontend-build.stamp)
add_custom_command(
  OUTPUT ${TARNIS_FRONTEND_STAMP}
  COMMAND ${TARNIS_NPM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNIS_FRONTEND_STAMP}
  WORKING_DIRECTORY ${TARNIS_FRONTEND_SOURCE}
  DEPENDS ${TARNIS_NPM_STAMP} ${TARNIS_FRONTEND_PAGES} ${TARNIS_FRONTEND_INPUTS}
          ${TARNIS_FRONTEND_SOURCE}/vite.config.ts ${TARNIS_FRONTEND_SOURCE}/tsconfig.json
  COMMENT "Building the front end into ${TARNIS_FRONTEND_DIR}"
  VERBATIM)
add_custom_target(tarnis_frontend DEPENDS ${TARNIS_FRONTEND_STAMP})

add_executable(tarnis-embed ${PROJECT_SOURCE_DIR}/tools/embed/main.cpp)
target_link_libraries(tarnis-embed PRIVATE tarnis_lib)
set_target_properties(tarnis-embed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

set(TARNIS_EMBEDDED_BLOB ${TARNIS_GENERATED}/embedded_files.bin)
add_custom_command(
  OUTPUT ${TARNIS_EMBEDDED_BLOB}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNIS_GENERATED}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tarnis-embed> ${TARNIS_FRONTEND_DIR} ${TARNIS_EMBEDDED_BLOB}
  DEPENDS tarnis-embed ${TARNIS_FRONTEND_STAMP}
  COMMENT "Embedding the front-end files of ${TARNIS_FRONTEND_DIR}"
  VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/tools/embed/blob.cpp.in ${TARNIS_GENERATED}/embedded_files_blob.cpp @ONLY)
add_library(tarnis_embedded_files STATIC ${TARNIS_GENERATED}/embedded_files_blob.cpp)
# Compiled on its own, not in a unity unit: a unit's object would not depend on the blob, and a rebuilt
# front end would leave the program serving the old one.
set_source_files_properties(${TARNIS_GENERATED}/embedded_files_blob.cpp PROPERTIES
  OBJECT_DEPENDS ${TARNIS_EMBEDDED_BLOB} SKIP_UNITY_BUILD_INCLUSION ON)
add_custom_target(tarnis_embedded_blob DEPENDS ${TARNIS_EMBEDDED_BLOB})
add_dependencies(tarnis_embedded_files tarnis_embedded_blob)
