// UTF-8 text helpers shared by every module.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text {

bool is_valid_utf8(std::string_view bytes);
// The length of the valid UTF-8 sequence that starts at bytes[at], or 0 when it is invalid; then
// `invalid_length` is how many bytes one U+FFFD stands for (the maximal invalid prefix, as the Unicode
// substitution rules recommend).
size_t utf8_sequence_length(std::string_view bytes, size_t at, size_t& invalid_length);
// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The text in double quotes with quotes, backslashes and invisible characters escaped, as log fields
// and reader messages show found texts.
std::string debug_quote(std::string_view text);
// Every byte outside A-Z, a-z, 0-9, '-', '.', '_' and '~' as "%XX" (upper-case hex), so the text stays one
// URL query component or one path segment whatever it holds.
std::string percent_encode_component(std::string_view text);
// "name=value" pairs joined by "&" in the order given, as HTML forms send them
// (application/x-www-form-urlencoded): ASCII letters, digits, '*', '-', '.' and '_' kept, a space as
// "+", every other byte as "%XX".
std::string form_urlencode(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);
// Decodes "%XX" escapes into bytes; a "%" without two hex digits stays as it is. The result is bytes,
// not necessarily UTF-8.
std::string percent_decode(std::string_view text);
// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
// A-Z lower-cased, every other byte kept: for names and keywords that are ASCII by definition.
std::string ascii_lower(std::string_view text);
// The pieces between runs of Unicode white space (line breaks included), joined with one space.
std::string collapse_white_space(std::string_view text);
// The first `count` characters (Unicode scalar values) of UTF-8 text, or all of it when it is shorter.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace text
