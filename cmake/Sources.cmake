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
  nlohmann_json::nlohmann_json Boost::headers PkgConfig::BROTLI)
include(${PROJECT_SOURCE_DIR}/cmake/Brand.cmake)

# The headless program: the real start-up and commands, driven by JSON lines.
add_executable(tarnis-headless ${PROJECT_SOURCE_DIR}/tools/headless/main.cpp)
target_link_libraries(tarnis-headless PRIVATE tarnis_lib)
set_target_properties(tarnis-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The program. Until the real-window back end exists it runs the headless one.
add_executable(tarnis-vastrel ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tarnis-vastrel PRIVATE tarnis_lib)
set_target_properties(tarnis-vastrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
