/*
 * Checks text in two passes and reports the first fault found. A streaming parse proves that it is
 * JSON and that keys are in order; a byte scan then looks for white space between tokens. The scan
 * relies on the parse having succeeded, since only then are the quotes sure to pair up.
 */
#include "fakes/relay/canonical_json.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace fakes {
namespace {

// Walks the parse events and checks that each object's keys rise strictly in byte order.
class KeyOrder : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::optional<std::string> fault;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        last_keys_.emplace_back();
        return true;
    }
    bool key(string_t& key) override {
        auto& last = last_keys_.back();
        // Equal keys fail too, so duplicates are refused. Returning false stops the parse with the
        // fault set.
        if (last && !(*last < key)) {
            fault = "keys not in ascending byte order: \"" + *last + "\" before \"" + key + "\"";
            return false;
        }
        last = key;
        return true;
    }
    bool end_object() override {
        last_keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        fault = std::string("not JSON: ") + error.what();
        return false;
    }

  private:
    // One entry per open object, empty until its first key. In {"a":{"z":1},"b":2} the inner
    // object has its own entry, so "b" is compared with "a" and not with "z".
    std::vector<std::optional<std::string>> last_keys_;
};

std::optional<std::string> whitespace_fault(std::string_view text) {
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and a blank after it is still content.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            return "white space at byte " + std::to_string(i);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> canonical_json_fault(std::string_view text) {
    KeyOrder order;
    nlohmann::json::sax_parse(text.begin(), text.end(), &order);
    if (order.fault)
        return order.fault;
    return whitespace_fault(text);
}

}  // namespace fakes
