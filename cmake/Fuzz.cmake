# The fuzz targets alone (-DTARNIS_FUZZ=ON with clang, in a build folder of their own): libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer over the readers that take outside bytes, built from only
# the sources those readers need so the folder stays small and quick to build.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARNIS_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++-19")
endif()
set(TARNIS_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                      -gline-tables-only -O1)

set(TARNIS_FUZZ_SOURCE_DIRS
  core/json
  commands/image/codec)
set(TARNIS_FUZZ_SOURCE_FILES
  core/base64 core/hex core/charset core/text core/text_unicode core/http_headers core/log core/rfc3339 core/sha256
  commands/project_state/record commands/project_state/image_refs commands/project_state/database core/sqlite core/private_dir
  relay/capabilities relay/manifest_signature relay/push_stream_parser
  jimeng/envelope
  phone_pilot/mod/records phone_pilot/server/pairing
  framework/schemes/app_scheme framework/schemes/asset_scheme framework/schemes/scheme_response
  framework/schemes/content_type framework/path_scope framework/acl
  ai/providers/siliconflow/stream_reader)
set(fuzz_sources)
foreach(dir ${TARNIS_FUZZ_SOURCE_DIRS})
  file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND fuzz_sources ${found})
endforeach()
foreach(file ${TARNIS_FUZZ_SOURCE_FILES})
  list(APPEND fuzz_sources ${PROJECT_SOURCE_DIR}/src/${file}.cpp)
endforeach()

# The build settings header (the release manifest keys) is generated.
include(${CMAKE_CURRENT_LIST_DIR}/Brand.cmake)
add_library(tarnis_fuzz_lib STATIC ${fuzz_sources})
target_include_directories(tarnis_fuzz_lib PUBLIC ${PROJECT_SOURCE_DIR}/src ${TARNIS_GENERATED_DIR})
target_include_directories(tarnis_fuzz_lib PRIVATE ${QOI_INCLUDE_DIR})
target_compile_options(tarnis_fuzz_lib PUBLIC ${TARNIS_FUZZ_FLAGS} -fsanitize=fuzzer-no-link)
target_link_libraries(tarnis_fuzz_lib PUBLIC
  Threads::Threads OpenSSL::Crypto fmt::fmt nlohmann_json::nlohmann_json Boost::headers ICU::uc ZLIB::ZLIB
  PkgConfig::IMAGE_CODECS SQLite::SQLite3)

# One program per tests/fuzz/<target>.cpp: build-fuzz/fuzz-<target>; its seeds are tests/fuzz/<target>/.
file(GLOB TARNIS_FUZZ_TARGETS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*.cpp)
foreach(target_source ${TARNIS_FUZZ_TARGETS})
  get_filename_component(name ${target_source} NAME_WE)
  add_executable(fuzz-${name} ${target_source})
  target_link_libraries(fuzz-${name} PRIVATE tarnis_fuzz_lib)
  target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)
tarnis_unity_by_folder(${PROJECT_SOURCE_DIR})
