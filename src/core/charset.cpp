/*
 * Finds the character set a Content-Type value names and turns bytes in that set into UTF-8
 * through iconv. UTF-8 input and sets iconv cannot open go to utf8_lossy instead, so decoding has
 * no failure result: what cannot be read shows up as replacement characters. The variant that
 * looks for a byte-order mark only picks the set and hands the remaining bytes to the plain one.
 */
#include "core/charset.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "core/text.h"

namespace text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The iconv handle is held as a void pointer so that unique_ptr closes it on every way out,
// including an exception while the output grows.
struct IconvClose {
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using Converter = std::unique_ptr<void, IconvClose>;

// ASCII letters only, so the comparison does not depend on the process locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> charset_of_content_type(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        std::size_t end = content_type.find(';', start + 1);
        // For the last parameter end is npos, and the length is a huge count that substr cuts to
        // what is left; the loop then stops because start becomes npos.
        std::string_view parameter = trim_blanks(content_type.substr(start + 1, end - start - 1));
        std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            equals_ignoring_case(trim_blanks(parameter.substr(0, equals)), "charset")) {
            std::string_view value = trim_blanks(parameter.substr(equals + 1));
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        start = end;
    }
    return std::nullopt;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset) {
    if (charset.empty() || equals_ignoring_case(charset, "utf-8") || equals_ignoring_case(charset, "utf8"))
        return utf8_lossy(bytes);
    std::string name(charset);
    iconv_t handle = iconv_open("UTF-8", name.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1))
        return utf8_lossy(bytes);
    Converter owner(handle);
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        // Each call moves in and in_left past what it converted. A full buffer (E2BIG) just means
        // another round, so long input passes through in pieces of at most 4096 output bytes.
        std::size_t rc = iconv(handle, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: one replacement character for its first byte, then go on.
            out += kReplacement;
            ++in;
            --in_left;
        }
    }
    // Ends any shift state of stateful encodings.
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    iconv(handle, nullptr, nullptr, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    return out;
}

std::string decode_to_utf8_bom_first(std::string_view bytes, std::string_view charset) {
    struct Mark {
        std::string_view bytes;
        std::string_view charset;
    };
    static constexpr Mark kMarks[] = {
        {"\xEF\xBB\xBF", "utf-8"},
        {"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"},
    };
    for (const auto& mark : kMarks) {
        if (bytes.starts_with(mark.bytes))
            return decode_to_utf8(bytes.substr(mark.bytes.size()), mark.charset);
    }
    return decode_to_utf8(bytes, charset);
}

}  // namespace text
