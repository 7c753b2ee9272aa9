/*
 * Cuts UTF-8 text at a character boundary, and decodes a reply body by its named charset.
 */
#include "core/reply_text.h"

#include "core/charset.h"

namespace text {

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx; a byte of another form begins a character.
        bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // With count 2, "aéb" is cut at byte 3, where the third character begins.
        if (starts_character && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace text

namespace http {

std::string response_text(const Response& response) {
    std::string charset = "utf-8";
    if (auto content_type = response.headers.get("Content-Type")) {
        if (auto named = text::charset_of_content_type(*content_type))
            charset = *named;
    }
    return text::decode_to_utf8(response.text(), charset);
}

}  // namespace http
