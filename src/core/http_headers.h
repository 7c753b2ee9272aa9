// HTTP header fields as sent: an ordered list whose names are matched without regard to case, shared by the
// HTTP client and the HTTP server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct HeaderField {
    std::string name;
    std::string value;
};

class Headers {
  public:
    Headers() = default;
    Headers(std::initializer_list<HeaderField> fields) : fields_(fields) {}

    // Appends a field; a name may repeat.
    void add(std::string name, std::string value);
    // Replaces every field of that name by one.
    void set(std::string name, std::string value);
    void remove(std::string_view name);

    // The first value of the name, or nothing.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> get_all(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    const std::vector<HeaderField>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }

  private:
    std::vector<HeaderField> fields_;
};

// Whether a field value holds only visible ASCII and tabs, so that it can be taken as text.
bool is_visible_ascii(std::string_view value);

bool header_name_equals(std::string_view a, std::string_view b);

// The value of the first piece "name=value" with a non-empty value in a list of pieces split at `separator`
// (a query at '&', a Cookie header at ';'), exactly as written: no decoding. `trim_pieces` drops spaces
// and tabs around each piece first. The name matches exactly, case included.
std::optional<std::string> first_named_value(std::string_view list, char separator, std::string_view name,
                                             bool trim_pieces);

}  // namespace http
