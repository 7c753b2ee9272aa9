# The try-out of the real window (./scripts/run --try): build/tarnis-vastrel-try is the program with the
# one unit that holds the relay address built for the fake relay on a fixed loopback port, and
# build/try-out starts that fake relay, then the try-out program (in folders of its own, build/try-out-home).
# The program itself keeps its own relay. Given TARNIS_TRY_RELAY_PORT (0: any free one), build/try-out
# starts the fake relay on that port instead and tells the try-out program (its tests run beside a try-out).
set(TARNIS_TRY_RELAY_PORT 47831 CACHE STRING "Loopback port of the fake relay the try-out program is built for")
if(NOT TARNIS_TRY_RELAY_PORT MATCHES "^[1-9][0-9]*$" OR TARNIS_TRY_RELAY_PORT GREATER 65535)
  message(FATAL_ERROR "TARNIS_TRY_RELAY_PORT must be a port number")
endif()
set(BUILT_IN_RELAY_URL "http://127.0.0.1:${TARNIS_TRY_RELAY_PORT}")
configure_file(${PROJECT_SOURCE_DIR}/src/relay/try_relay.cpp.in
  ${PROJECT_BINARY_DIR}/generated-try/relay/built_in_relay.cpp @ONLY)
# The try-out's own unit comes before the library, so the library's copy of it is never linked in.
add_executable(tarnis-vastrel-try $<TARGET_OBJECTS:tarnis_main> ${PROJECT_BINARY_DIR}/generated-try/relay/built_in_relay.cpp)
target_link_libraries(tarnis-vastrel-try PRIVATE tarnis_gtk tarnis_embedded_files tarnis_lib)
set_target_properties(tarnis-vastrel-try PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
configure_file(${PROJECT_SOURCE_DIR}/scripts/try-out.in ${PROJECT_BINARY_DIR}/try-out @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_dependencies(tarnis-vastrel-try fake-relay)
