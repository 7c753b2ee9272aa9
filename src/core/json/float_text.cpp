/*
 * Turns a double into text by taking the shortest scientific digits from std::to_chars and laying
 * them out again. The work has two stages: digits and exponent are first pulled apart, then the
 * place of the decimal point picks plain or exponent notation.
 */
#include "core/json/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace json {

std::string format_f64(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits, then our own layout of them.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    // Zero is the one value whose digits are a lone 0; the sign is already in out, so negative
    // zero gives -0.0.
    if (digits == "0")
        return out + "0.0";

    // The value is 0.d1d2d3... × 10^point.
    const int length = static_cast<int>(digits.size());
    // For 12.34 the digits are 1234 and the exponent is 1, so point is 2. 0.001234 gives -2 and
    // stays plain, while 1e-7 gives -6 and takes exponent notation.
    const int point = exponent + 1;
    if (point >= length && point <= 16) {
        // 1234e7 -> 12340000000.0
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        // 1234e-2 -> 12.34
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // 1234e-6 -> 0.001234
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // 1e30, 1234e30 -> 1.234e33
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

}  // namespace json
