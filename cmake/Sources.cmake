# Every module folder under src/ is compiled into one static library, so a new module needs no
# build edit. The real-window back end and the process entries are kept apart.
file(GLOB_RECURSE TARNIS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
list(FILTER TARNIS_SOURCES EXCLUDE REGEX "/src/main\\.cpp$")
list(FILTER TARNIS_SOURCES EXCLUDE REGEX "/src/framework/gtk/")

add_library(tarnis_lib STATIC ${TARNIS_SOURCES})
target_include_directories(tarnis_lib PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(tarnis_lib PUBLIC TARNIS_VERSION="${PROJECT_VERSION}")
target_link_libraries(tarnis_lib PUBLIC
  Threads::Threads OpenSSL::SSL OpenSSL::Crypto CURL::libcurl SQLite::SQLite3 fmt::fmt
  nlohmann_json::nlohmann_json Boost::headers PkgConfig::BROTLI ICU::uc PkgConfig::IMAGE_CODECS PkgConfig::QRENCODE
  PkgConfig::NGHTTP2
  PkgConfig::FREETYPE ZLIB::ZLIB)
target_include_directories(tarnis_lib PRIVATE ${QOI_INCLUDE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/Precompiled.cmake)
tarnis_precompile_common(tarnis_lib)
# The page API script is linked in as data; its source file is rebuilt when the script changes.
set(TARNIS_PAGE_API_JS ${PROJECT_SOURCE_DIR}/src/framework/page_api.js)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/framework/page_api.cpp PROPERTIES
  COMPILE_DEFINITIONS TARNIS_PAGE_API_JS="${TARNIS_PAGE_API_JS}"
  OBJECT_DEPENDS ${TARNIS_PAGE_API_JS})
include(${PROJECT_SOURCE_DIR}/cmake/Brand.cmake)
target_include_directories(tarnis_lib PUBLIC ${TARNIS_GENERATED_DIR})
# The unit that holds the relay address stays an object of its own (never part of a unity unit), so that
# the try-out program can take its own in its place.
target_sources(tarnis_lib PRIVATE ${TARNIS_GENERATED_DIR}/relay/built_in_relay.cpp)
set_source_files_properties(${TARNIS_GENERATED_DIR}/relay/built_in_relay.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

include(${CMAKE_CURRENT_LIST_DIR}/Frontend.cmake)

# The headless program: the real start-up and commands, driven by JSON lines; with --http-bridge it also
# serves the embedded front end to a browser.
add_executable(tarnis-headless ${PROJECT_SOURCE_DIR}/tools/headless/main.cpp)
target_link_libraries(tarnis-headless PRIVATE tarnis_embedded_files tarnis_lib)
set_target_properties(tarnis-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/Gtk.cmake)

# The program: real windows, with the front end linked in. Its entry is compiled once, for the try-out
# program as well.
add_library(tarnis_main OBJECT ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tarnis_main PRIVATE tarnis_gtk tarnis_embedded_files tarnis_lib)
add_executable(tarnis-vastrel $<TARGET_OBJECTS:tarnis_main>)
target_link_libraries(tarnis-vastrel PRIVATE tarnis_gtk tarnis_embedded_files tarnis_lib)
set_target_properties(tarnis-vastrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
if(TARNIS_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/TryOut.cmake)
endif()
