/*
 * Checks, repairs, trims, quotes and percent-encodes text byte by byte, with no state kept between
 * calls. valid_sequence alone decides what well-formed UTF-8 is; the validity test and the lossy
 * decoder walk a text by the lengths it reports. is_unicode_space does the same for trim and
 * collapse_white_space, which compare byte patterns and so accept malformed input too. Both
 * encoders go through percent_encode and differ in the characters they keep and in how they write
 * a space.
 */
#include "core/text.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/hex.h"

namespace text {
namespace {

// The lead byte fixes how many continuation bytes must follow and may narrow the range of the
// first one. `i` must lie inside `bytes`. For E2 82 41 the result is 0 with invalid_len 2, so the
// caller resumes at 41 and keeps the "A".
size_t valid_sequence(std::string_view bytes, size_t i, size_t& invalid_len) {
    auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    uint8_t b0 = at(i);
    invalid_len = 1;
    if (b0 < 0x80)
        return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so they fall through to the invalid
    // branch together with stray continuation bytes and F5 and above.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // A second byte below A0 would be an overlong form of a character under U+0800.
        if (b0 == 0xE0)
            lo = 0xA0;
        // A second byte above 9F would encode a surrogate, U+D800 to U+DFFF, which UTF-8 excludes.
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // A second byte below 90 would be an overlong form of a character under U+10000.
        if (b0 == 0xF0)
            lo = 0x90;
        // A second byte above 8F would pass U+10FFFF, the last code point.
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        // A text cut inside a sequence is invalid, and invalid_len already covers the good bytes
        // before the cut: E2 82 at the end counts as one piece of 2.
        if (i + k >= bytes.size())
            return 0;
        uint8_t b = at(i + k);
        uint8_t low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
        if (b < low || b > high)
            return 0;
        invalid_len = k + 1;
    }
    return need + 1;
}

// `i` must lie inside `text`. When the answer is false, len is 1 even at the start of a longer
// character, so a caller that steps by len moves byte by byte through such characters.
bool is_unicode_space(std::string_view text, size_t i, size_t& len) {
    auto c = static_cast<uint8_t>(text[i]);
    len = 1;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return true;
    auto starts = [&](std::string_view seq) {
        if (text.substr(i, seq.size()) == seq) {
            len = seq.size();
            return true;
        }
        return false;
    };
    // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
    if (starts("\xC2\x85") || starts("\xC2\xA0") || starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") ||
        starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
        return true;
    }
    // U+2000 to U+200A share the bytes E2 80 and differ only in the third, 80 to 8A.
    if (i + 2 < text.size() && c == 0xE2 && static_cast<uint8_t>(text[i + 1]) == 0x80) {
        auto c2 = static_cast<uint8_t>(text[i + 2]);
        if (c2 >= 0x80 && c2 <= 0x8A) {
            len = 3;
            return true;
        }
    }
    return false;
}

}  // namespace

size_t utf8_sequence_length(std::string_view bytes, size_t at, size_t& invalid_length) {
    return valid_sequence(bytes, at, invalid_length);
}

bool is_valid_utf8(std::string_view bytes) {
    size_t invalid_len;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = valid_sequence(bytes, i, invalid_len);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t invalid_len;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = valid_sequence(bytes, i, invalid_len);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // invalid_len is at least 1, so the loop advances, and it stops before the first byte
            // that did not fit: 61 E2 82 62 becomes "a", one U+FFFD, "b".
            i += invalid_len;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped as control
    // characters; UTF-8 sequences pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

namespace {

// Bytes outside `keeps` as "%XX" (upper-case hex); a space as "+" when `space_as_plus`.
template <class Keeps>
void percent_encode(std::string& out, std::string_view text, Keeps keeps, bool space_as_plus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || keeps(c)) {
            out += c;
        } else if (c == ' ' && space_as_plus) {
            out += '+';
        } else {
            // Made unsigned before the shift: a negative char would index outside kHex. Byte 0xE9
            // gives "%E9".
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        }
    }
}

}  // namespace

std::string percent_encode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    percent_encode(
        out, text, [](char c) { return c == '-' || c == '.' || c == '_' || c == '~'; }, false);
    return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    auto keeps = [](char c) { return c == '*' || c == '-' || c == '.' || c == '_'; };
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Even a pair of empty texts adds "=", so `out` is empty only before the first pair.
        if (!out.empty())
            out += '&';
        percent_encode(out, name, keeps, true);
        out += '=';
        percent_encode(out, value, keeps, true);
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so "%4" at the end is copied as it stands. Decoded
        // bytes are not read again: "%2541" gives "%41". A "+" stays a plus, so this does not undo
        // the spaces of form_urlencode.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The result is a view into the caller's buffer and is valid only as long as that is.
std::string_view trim(std::string_view text) {
    size_t len;
    while (!text.empty() && is_unicode_space(text, 0, len))
        text.remove_prefix(len);
    // Walk back to the start of the last character and test it.
    while (!text.empty()) {
        size_t start = text.size() - 1;
        while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        // The white space must also reach the very end: in a space followed by a stray 0x80 the
        // walk back lands on the space, whose length 1 falls short, so nothing is cut.
        if (!is_unicode_space(text, start, len) || start + len != text.size())
            break;
        text.remove_suffix(len);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_space = false;
    size_t len;
    for (size_t i = 0; i < text.size(); i += len) {
        if (is_unicode_space(text, i, len)) {
            // A space is only noted here and written before the next kept byte, so leading and
            // trailing runs leave nothing: "  a \n b " gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space)
            out += ' ';
        pending_space = false;
        out.append(text.substr(i, len));
    }
    return out;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // The cut falls where character count + 1 starts, so no sequence is split: one character
        // of "éa" is the 2 bytes of "é". A count of 0 stops at the first character with an empty
        // view.
        if (starts_character && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace text
