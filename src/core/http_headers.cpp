/*
 * Keeps header fields in arrival order in a vector and finds them by a linear scan that folds only
 * ASCII letters to lower case. Lookups return copies, so results stay valid when the list changes
 * later. Two free functions examine raw text: one finds a named piece in a separated list, the
 * other checks for plain text.
 */
#include "core/http_headers.h"

#include <algorithm>

namespace http {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

void Headers::add(std::string name, std::string value) {
    fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
    // The new field goes to the end of the list, not to the place of the one it replaces.
    remove(name);
    add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const HeaderField& field) { return header_name_equals(field.name, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& field : fields_) {
        if (header_name_equals(field.name, name))
            return field.value;
    }
    return std::nullopt;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& field : fields_) {
        if (header_name_equals(field.name, name))
            values.push_back(field.value);
    }
    return values;
}

std::optional<std::string> first_named_value(std::string_view list, char separator, std::string_view name,
                                             bool trim_pieces) {
    while (true) {
        size_t end = list.find(separator);
        std::string_view piece = list.substr(0, end);
        if (trim_pieces) {
            while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
                piece.remove_prefix(1);
            while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
                piece.remove_suffix(1);
        }
        // The size test demands at least one character after the '=' and keeps the index in range.
        // For the name "a" in "a=;a=2", the first piece has size 2, not above 1 + 1, so the result
        // is "2".
        if (piece.size() > name.size() + 1 && piece.starts_with(name) && piece[name.size()] == '=')
            return std::string(piece.substr(name.size() + 1));
        if (end == std::string_view::npos)
            return std::nullopt;
        list.remove_prefix(end + 1);
    }
}

bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7e))
            return false;
    }
    return true;
}

}  // namespace http
