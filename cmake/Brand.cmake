# Settings fixed when the program is built: the brand identifier, the relay base address, the public
# keys that release manifests must be signed with, and the brand definition brand.json that the program
# embeds byte for byte.
set(TARNIS_BRAND_ID "tarnis" CACHE STRING "Brand identifier compiled into the program (blank: brand.json decides)")
set(TARNIS_RELAY_URL "https://relay.tarnis.example" CACHE STRING "Relay base address compiled into the program")
# One or more PEM blocks of type PUBLIC KEY (RSA), in the order they are tried. The placeholder makes
# every manifest check fail until a deployment puts its own key in. The default is one line because the
# cache keeps only the first line of a value.
set(TARNIS_UPDATE_PUBLIC_KEYS "PLACEHOLDER-NOT-A-REAL-KEY"
  CACHE STRING "Trusted release-manifest signing keys compiled into the program (PEM text)")
foreach(setting TARNIS_BRAND_ID TARNIS_RELAY_URL)
  if(${setting} MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${setting} must not contain a double quote or a backslash")
  endif()
endforeach()

set(TARNIS_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/relay/brand.json.in ${TARNIS_GENERATED_DIR}/relay/brand.json
  @ONLY NEWLINE_STYLE CRLF)
file(READ ${TARNIS_GENERATED_DIR}/relay/brand.json brand_json_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" TARNIS_BRAND_JSON_ESCAPED "${brand_json_hex}")
# The key text may hold line breaks and any character, so it goes into the source as byte escapes.
file(WRITE ${TARNIS_GENERATED_DIR}/relay/update_public_keys.pem "${TARNIS_UPDATE_PUBLIC_KEYS}")
file(READ ${TARNIS_GENERATED_DIR}/relay/update_public_keys.pem update_keys_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" TARNIS_UPDATE_PUBLIC_KEYS_ESCAPED "${update_keys_hex}")
configure_file(${PROJECT_SOURCE_DIR}/src/relay/build_settings.h.in ${TARNIS_GENERATED_DIR}/relay/build_settings.h
  @ONLY)
# The relay address is held by one generated unit of its own (the try-out program builds it for another one).
set(BUILT_IN_RELAY_URL "${TARNIS_RELAY_URL}")
configure_file(${PROJECT_SOURCE_DIR}/src/relay/built_in_relay.cpp.in ${TARNIS_GENERATED_DIR}/relay/built_in_relay.cpp @ONLY)
