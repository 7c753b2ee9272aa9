/*
 * Reads a JSON text in one forward pass, moving a single index and answering with a value or with
 * a message that carries line and column. Typed reads skip white space, look at the next byte and
 * parse it, or let invalid_type_here name what stands there instead. A container takes a begin
 * call, then next_element or next_key until the closing bracket, then the matching end call, which
 * takes that bracket and gives back the nesting level. Strings without escapes are views of the
 * text; the others share one scratch buffer.
 */
#include "core/json/text_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/hex.h"
#include "core/json/messages.h"
#include "core/text.h"

namespace json {
namespace {

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Bytes that end the plain run of a string: the closing quote, an escape, a control character.
constexpr std::array<bool, 256> kStringStops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c)
        stops[c] = true;
    stops['"'] = true;
    stops['\\'] = true;
    return stops;
}();

// A string's plain run is skipped eight bytes at a time while a word holds no stop byte (the classic
// "has a zero byte" and "has a byte below n" tests, exact for whether any byte is one).
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Subtracts bound from each byte and keeps the high bits that were clear before, so bytes from
// 0x80 up do not count. A borrow can also mark the byte above a real hit, so test the result only
// against zero and never use it to locate the byte. The bound must not exceed 0x80.
constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint8_t bound) {
    return (word - kEveryByte * bound) & ~word & kHighBits;
}

// XOR with a repeated character turns its matches into zero bytes, which the test for bytes below
// 1 then finds.
constexpr bool holds_string_stop(std::uint64_t word) {
    return (bytes_below(word ^ (kEveryByte * '"'), 1) | bytes_below(word ^ (kEveryByte * '\\'), 1) |
            bytes_below(word, 0x20)) != 0;
}

// The caller must pass no surrogate and nothing above 0x10FFFF, since neither is checked here.
// Each continuation byte carries six bits: 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Whether a number that the double conversion found out of range is too large (rather than too
// small): the power of ten of its leading non-zero digit plus its exponent is positive.
bool is_too_large(std::string_view number) {
    if (!number.empty() && number.front() == '-')
        number.remove_prefix(1);
    std::size_t exponent_at = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, exponent_at);
    std::size_t point = mantissa.find('.');
    std::size_t integer_digits = point == std::string_view::npos ? mantissa.size() : point;
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return false;
    // The lead is the power in 0.d × 10^lead: 123.4 gives 3 and 0.001 gives -2. With the exponent
    // added, 1e400 comes to 401 (too large) and 1e-400 to -399 (too small).
    long long lead = first < integer_digits ? static_cast<long long>(integer_digits - first)
                                            : -static_cast<long long>(first - integer_digits - 1);
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = number.substr(exponent_at + 1);
        bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits) {
            // The cap keeps a long row of exponent digits from overflowing; only the sign of the
            // final sum matters.
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        }
        if (negative)
            exponent = -exponent;
    }
    return lead + exponent > 0;
}

std::string found_number(const Number& number) {
    if (auto* u = std::get_if<std::uint64_t>(&number))
        return found_integer(*u);
    if (auto* i = std::get_if<std::int64_t>(&number))
        return found_integer(*i);
    return found_float(std::get<double>(number));
}

Value number_value(const Number& number) {
    if (auto* u = std::get_if<std::uint64_t>(&number))
        return Value(*u);
    if (auto* i = std::get_if<std::int64_t>(&number))
        return Value(*i);
    return Value(std::get<double>(number));
}

}  // namespace

std::string TextReader::message_at(std::string_view message, std::size_t index) const {
    std::string_view before = text_.substr(0, index);
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i) {
        if (text_[i] == '\n')
            ++line;
    }
    return fmt::format("{} at line {} column {}", message, line, index - line_start);
}

// Places the fault after the bytes already taken. Use it when the offending byte has been
// consumed.
std::string TextReader::error(std::string_view message) const {
    return message_at(message, index_);
}

// Counts the byte under the index as well, for faults found by looking ahead; at the end of the
// text there is none to count. In "[1,]" the bracket at index 3 is reported as column 4.
std::string TextReader::peek_error(std::string_view message) const {
    return message_at(message, std::min(text_.size(), index_ + 1));
}

// Returns the next byte without taking it, or -1 at the end of the text. The unsigned cast keeps
// byte 0xFF apart from that -1.
int TextReader::parse_whitespace() {
    while (index_ < text_.size()) {
        char c = text_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            return static_cast<unsigned char>(c);
        ++index_;
    }
    return -1;
}

// Fails when the counter reaches zero, so a counter starting at n lets n - 1 containers be open at
// once. Callers call it before taking the opening bracket, because peek_error counts that bracket.
// Every level taken must be given back by end_seq or end_map.
Status TextReader::enter() {
    if (--remaining_depth_ == 0)
        return std::unexpected(peek_error("recursion limit exceeded"));
    return {};
}

// The caller has already taken the first letter. Nothing is checked after the word: in "nullx" the
// x is left for the next call to refuse.
Status TextReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (index_ == text_.size())
            return std::unexpected(error("EOF while parsing a value"));
        if (text_[index_++] != expected)
            return std::unexpected(error("expected ident"));
    }
    return {};
}

// The rest of a string after its opening quote. The result views the input when the string holds no
// escape, else the scratch buffer.
Result<std::string_view> TextReader::parse_str() {
    // This invalidates the view of an earlier string that held escapes, so a caller must copy a
    // result it needs beyond the next string.
    scratch_.clear();
    bool copied = false;
    bool non_ascii = false;
    std::size_t start = index_;
    for (;;) {
        // Words with no stop byte are passed whole. A word that has one is left to the byte loop
        // below, which finds the exact place and also handles the last few bytes of the text.
        while (text_.size() - index_ >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            // Copied with memcpy because the index need not be aligned for a 64-bit load.
            std::memcpy(&word, text_.data() + index_, sizeof word);
            if (holds_string_stop(word))
                break;
            non_ascii |= (word & kHighBits) != 0;
            index_ += sizeof word;
        }
        while (index_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[index_]);
            if (kStringStops[c])
                break;
            non_ascii |= c >= 0x80;
            ++index_;
        }
        if (index_ == text_.size())
            return std::unexpected(error("EOF while parsing a string"));
        char c = text_[index_];
        if (c == '"') {
            std::string_view raw = text_.substr(start, index_ - start);
            // After an escape, the scratch buffer holds everything up to the current run, so the
            // last run is appended and the buffer becomes the result.
            if (copied) {
                scratch_.append(raw);
                raw = scratch_;
            }
            ++index_;
            // Checked once over the whole string, and only if a raw byte of 0x80 or more was seen.
            // Escapes need no check, as parse_escape refuses lone surrogates and append_utf8
            // encodes the rest correctly.
            if (non_ascii && !text::is_valid_utf8(raw))
                return std::unexpected(error("invalid unicode code point"));
            return raw;
        }
        if (c == '\\') {
            // The run before the backslash is saved, the escape adds its own character, and a new
            // run starts after it. For a\tb the buffer gets "a", then a tab, and "b" follows at
            // the closing quote or the next escape.
            scratch_.append(text_.substr(start, index_ - start));
            copied = true;
            ++index_;
            TRY(parse_escape());
            start = index_;
            continue;
        }
        ++index_;
        return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
}

Result<std::uint16_t> TextReader::decode_hex_escape() {
    if (text_.size() - index_ < 4) {
        // Moving to the end places the fault where the text ran out.
        index_ = text_.size();
        return std::unexpected(error("EOF while parsing a string"));
    }
    int value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_digit_value(text_[index_ + i]);
        // A bad digit spoils the value, but all four bytes are still taken so that the fault is
        // placed after them. The flag is tested before the value is used.
        valid &= digit >= 0;
        value = value * 16 + digit;
    }
    index_ += 4;
    if (!valid)
        return std::unexpected(error("invalid escape"));
    return static_cast<std::uint16_t>(value);
}

Status TextReader::parse_escape() {
    if (index_ == text_.size())
        return std::unexpected(error("EOF while parsing a string"));
    switch (text_[index_++]) {
        case '"':
            scratch_ += '"';
            return {};
        case '\\':
            scratch_ += '\\';
            return {};
        case '/':
            scratch_ += '/';
            return {};
        case 'b':
            scratch_ += '\b';
            return {};
        case 'f':
            scratch_ += '\f';
            return {};
        case 'n':
            scratch_ += '\n';
            return {};
        case 'r':
            scratch_ += '\r';
            return {};
        case 't':
            scratch_ += '\t';
            return {};
        case 'u':
            break;
        default:
            return std::unexpected(error("invalid escape"));
    }
    std::uint32_t code = TRY(decode_hex_escape());
    // A trailing surrogate has no leading half to join here, and encoding it alone would put
    // invalid UTF-8 into the buffer.
    if (code >= 0xDC00 && code <= 0xDFFF)
        return std::unexpected(error("lone leading surrogate in hex escape"));
    if (code >= 0xD800 && code <= 0xDBFF) {
        // A leading surrogate must be followed at once by the escape of a trailing one.
        for (char expected : {'\\', 'u'}) {
            if (index_ == text_.size())
                return std::unexpected(error("EOF while parsing a string"));
            if (text_[index_++] != expected)
                return std::unexpected(error("unexpected end of hex escape"));
        }
        std::uint32_t low = TRY(decode_hex_escape());
        if (low < 0xDC00 || low > 0xDFFF)
            return std::unexpected(error("lone leading surrogate in hex escape"));
        // Each half gives ten bits above 0x10000. For D83D and DE00 that is 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, code);
    return {};
}

// Checks the grammar of a number from its first digit on (the minus sign is taken already) and moves
// past it.
Status TextReader::scan_number() {
    if (index_ == text_.size())
        return std::unexpected(error("EOF while parsing a value"));
    char first = text_[index_++];
    // A leading zero must be the whole integer part: 0, 0.5 and 0e1 pass, while 01 is refused.
    if (first == '0') {
        if (is_digit(peek()))
            return std::unexpected(peek_error("invalid number"));
    } else if (first >= '1' && first <= '9') {
        while (is_digit(peek()))
            ++index_;
    } else {
        return std::unexpected(error("invalid number"));
    }
    if (peek() == '.') {
        ++index_;
        if (!is_digit(peek())) {
            return std::unexpected(peek_error(peek() < 0 ? "EOF while parsing a value" : "invalid number"));
        }
        while (is_digit(peek()))
            ++index_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++index_;
        if (peek() == '+' || peek() == '-')
            ++index_;
        if (index_ == text_.size())
            return std::unexpected(error("EOF while parsing a value"));
        // At least one exponent digit is required, so "1e" and "1e+" do not pass.
        if (!is_digit(text_[index_++]))
            return std::unexpected(error("invalid number"));
        while (is_digit(peek()))
            ++index_;
    }
    return {};
}

// On entry the index is at the first digit, while start marks the first written byte, the minus
// sign included. The grammar is settled by scan_number before any conversion, so the conversions
// below only decide between integer and double.
Result<Number> TextReader::parse_number(bool positive, std::size_t start) {
    TRY(scan_number());
    std::string_view written = text_.substr(start, index_ - start);
    if (written.find_first_of(".eE") == std::string_view::npos) {
        std::string_view digits = positive ? written : written.substr(1);
        std::uint64_t magnitude = 0;
        // Overflow is no fault here. 18446744073709551615 stays an integer, and one more falls
        // through to the double conversion below.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (ec == std::errc() && end == digits.data() + digits.size()) {
            if (positive)
                return Number(magnitude);
            // "-0" and integers below the signed range are read as doubles.
            if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
                // The unsigned subtraction wraps, so a magnitude of 2^63 becomes the smallest
                // signed value without signed overflow.
                return Number(static_cast<std::int64_t>(0 - magnitude));
            }
        }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
    // The conversion reports both extremes with the same code and leaves the value unset. 1e400 is
    // refused, whereas -1e-400 is rounded to negative zero.
    if (ec == std::errc::result_out_of_range) {
        if (is_too_large(written))
            return std::unexpected(error("number out of range"));
        value = positive ? 0.0 : -0.0;
    }
    return Number(value);
}

std::string TextReader::invalid_type_here(std::string_view expected) {
    std::string found;
    int c = peek();
    switch (is_digit(c) ? '0' : c) {
        case 'n':
        case 't':
        case 'f': {
            ++index_;
            std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
            if (auto status = parse_ident(rest); !status)
                return status.error();
            found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
            break;
        }
        case '-':
        case '0': {
            std::size_t start = index_;
            if (c == '-')
                ++index_;
            auto number = parse_number(c != '-', start);
            if (!number)
                return number.error();
            found = found_number(*number);
            break;
        }
        case '"': {
            ++index_;
            auto text = parse_str();
            if (!text)
                return text.error();
            found = found_string(*text);
            break;
        }
        // A container is named without being read; the fault is placed before it.
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default:
            return peek_error("expected value");
    }
    return error(invalid_type(found, expected));
}

Result<std::string> TextReader::read_string(std::string_view expected) {
    int c = parse_whitespace();
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    if (c != '"')
        return std::unexpected(invalid_type_here(expected));
    ++index_;
    // Copied out, as the view may lie in the scratch buffer.
    return std::string(TRY(parse_str()));
}

Result<bool> TextReader::read_bool(std::string_view expected) {
    int c = parse_whitespace();
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    if (c == 't' || c == 'f') {
        ++index_;
        TRY(parse_ident(c == 't' ? "rue" : "alse"));
        return c == 't';
    }
    return std::unexpected(invalid_type_here(expected));
}

Result<Number> TextReader::read_number(std::string_view expected) {
    int c = parse_whitespace();
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    if (c == '-') {
        // Remembers the minus sign's place, because parse_number converts the text from there.
        std::size_t start = index_++;
        return parse_number(false, start);
    }
    if (is_digit(c))
        return parse_number(true, index_);
    return std::unexpected(invalid_type_here(expected));
}

// On false only white space has been taken, so the caller can go on to read the value as another
// type. The end of the text also gives false and is left for that next read to report. A word that
// starts with n but is not null is an error.
Result<bool> TextReader::read_null() {
    if (parse_whitespace() != 'n')
        return false;
    ++index_;
    TRY(parse_ident("ull"));
    return true;
}

// Nested containers are read by recursion, and enter bounds its depth and so the use of the call
// stack.
Result<Value> TextReader::read_value() {
    int c = parse_whitespace();
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    if (is_digit(c))
        return number_value(TRY(parse_number(true, index_)));
    switch (c) {
        case 'n':
            ++index_;
            TRY(parse_ident("ull"));
            return Value(nullptr);
        case 't':
            ++index_;
            TRY(parse_ident("rue"));
            return Value(true);
        case 'f':
            ++index_;
            TRY(parse_ident("alse"));
            return Value(false);
        case '-': {
            std::size_t start = index_++;
            return number_value(TRY(parse_number(false, start)));
        }
        case '"':
            ++index_;
            return Value(std::string(TRY(parse_str())));
        case '[': {
            TRY(enter());
            ++index_;
            Value array(Value::value_t::array);
            auto& elements = array.get_ref<Value::array_t&>();
            bool first = true;
            while (TRY(next_element(first)))
                elements.push_back(TRY(read_value()));
            TRY(end_seq());
            return array;
        }
        case '{': {
            TRY(enter());
            ++index_;
            Value object(Value::value_t::object);
            auto& members = object.get_ref<Value::object_t&>();
            bool first = true;
            while (auto key = TRY(next_key(first))) {
                // Copied before the value is read: the key may view the scratch buffer, which the
                // next string clears.
                std::string name(*key);
                TRY(object_colon());
                // A key given twice keeps its last value.
                members.insert_or_assign(std::move(name), TRY(read_value()));
            }
            TRY(end_map());
            return object;
        }
        default:
            return std::unexpected(peek_error("expected value"));
    }
}

// Checks syntax without building a value. Numbers are checked for grammar only, so 1e999 passes
// here although read_value refuses it. Strings go through parse_str and must be valid in full.
Status TextReader::skip_value() {
    // Passed-over values may nest without limit, so they are walked with a stack of their open
    // brackets rather than by recursion.
    std::string open;
    for (;;) {
        int c = parse_whitespace();
        if (c < 0)
            return std::unexpected(peek_error("EOF while parsing a value"));
        bool opened = false;
        switch (is_digit(c) ? '0' : c) {
            case 'n':
                ++index_;
                TRY(parse_ident("ull"));
                break;
            case 't':
                ++index_;
                TRY(parse_ident("rue"));
                break;
            case 'f':
                ++index_;
                TRY(parse_ident("alse"));
                break;
            case '-':
                ++index_;
                TRY(scan_number());
                break;
            case '0':
                TRY(scan_number());
                break;
            case '"':
                ++index_;
                TRY(parse_str());
                break;
            case '[':
            case '{':
                ++index_;
                open += static_cast<char>(c);
                opened = true;
                break;
            default:
                return std::unexpected(peek_error("expected value"));
        }
        if (open.empty())
            return {};
        // After a value: a comma leads to the next one, a closing bracket ends its container.
        bool accept_comma = !opened;
        // In [1,[]] the first bracket is pushed and 1 is left for the outer loop. The comma leads
        // on to the inner bracket, which is pushed too. Then both closing brackets are taken in
        // this loop, and the empty stack ends the walk.
        for (;;) {
            char frame = open.back();
            int next = parse_whitespace();
            if (next == ',' && accept_comma) {
                // The next value or key must follow, so "[1,]" fails in the outer loop with
                // "expected value".
                ++index_;
                break;
            }
            if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
                ++index_;
                open.pop_back();
                if (open.empty())
                    return {};
                // The container just closed is itself a finished value in its parent, so a comma
                // may follow.
                accept_comma = true;
                continue;
            }
            if (next < 0) {
                return std::unexpected(
                    peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
            }
            if (accept_comma) {
                return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            }
            // Reached only for a container just opened that does not close at once; its first byte
            // is left for the code below or the outer loop.
            break;
        }
        // The key and its colon are taken here, so that the outer loop starts at a value in
        // objects as in arrays.
        if (open.back() == '{') {
            int key = parse_whitespace();
            if (key < 0)
                return std::unexpected(peek_error("EOF while parsing an object"));
            if (key != '"')
                return std::unexpected(peek_error("key must be a string"));
            ++index_;
            TRY(parse_str());
            TRY(object_colon());
        }
    }
}

// Accepts either kind of container and tells the caller which one was opened. A Seq must be
// finished with end_seq and a Map with end_map.
Result<TextReader::Shape> TextReader::begin_struct(std::string_view expected) {
    int c = parse_whitespace();
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    if (c != '[' && c != '{')
        return std::unexpected(invalid_type_here(expected));
    TRY(enter());
    ++index_;
    return c == '[' ? Shape::Seq : Shape::Map;
}

Status TextReader::begin_seq(std::string_view expected) {
    int c = parse_whitespace();
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    if (c != '[')
        return std::unexpected(invalid_type_here(expected));
    TRY(enter());
    ++index_;
    return {};
}

Status TextReader::begin_map(std::string_view expected) {
    int c = parse_whitespace();
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    if (c != '{')
        return std::unexpected(invalid_type_here(expected));
    TRY(enter());
    ++index_;
    return {};
}

// The caller sets first to true before the walk, and this call clears it. True leaves the index at
// the element, which the caller must read before calling again. False leaves the closing bracket
// for end_seq. A comma before the first element is not taken, so reading that element refuses it.
Result<bool> TextReader::next_element(bool& first) {
    int c = parse_whitespace();
    if (c == ']')
        return false;
    if (c == ',' && !first) {
        ++index_;
        c = parse_whitespace();
    } else if (c >= 0) {
        if (!first)
            return std::unexpected(peek_error("expected `,` or `]`"));
    } else {
        return std::unexpected(peek_error("EOF while parsing a list"));
    }
    first = false;
    if (c == ']')
        return std::unexpected(peek_error("trailing comma"));
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    return true;
}

// An empty optional means the closing brace is next and still to be taken by end_map. Otherwise
// the caller must use or copy the key, then call object_colon before reading the value.
Result<std::optional<std::string_view>> TextReader::next_key(bool& first) {
    int c = parse_whitespace();
    if (c == '}')
        return std::nullopt;
    if (c == ',' && !first) {
        ++index_;
        c = parse_whitespace();
    } else if (c >= 0) {
        if (!first)
            return std::unexpected(peek_error("expected `,` or `}`"));
    } else {
        return std::unexpected(peek_error("EOF while parsing an object"));
    }
    first = false;
    if (c == '"') {
        ++index_;
        return TRY(parse_str());
    }
    if (c == '}')
        return std::unexpected(peek_error("trailing comma"));
    if (c < 0)
        return std::unexpected(peek_error("EOF while parsing a value"));
    return std::unexpected(peek_error("key must be a string"));
}

Status TextReader::object_colon() {
    int c = parse_whitespace();
    if (c == ':') {
        ++index_;
        return {};
    }
    return std::unexpected(peek_error(c < 0 ? "EOF while parsing an object" : "expected `:`"));
}

Status TextReader::end_seq() {
    // The level is given back before the bracket is looked for, so the count is restored even if
    // the call fails.
    ++remaining_depth_;
    int c = parse_whitespace();
    if (c == ']') {
        ++index_;
        return {};
    }
    if (c == ',') {
        ++index_;
        // A comma can stand here when the caller stops before the array does, as a record does
        // after its last field. Looking past it tells [1,] from [1,2] for a record of one field.
        bool closes = parse_whitespace() == ']';
        return std::unexpected(peek_error(closes ? "trailing comma" : "trailing characters"));
    }
    return std::unexpected(peek_error(c < 0 ? "EOF while parsing a list" : "trailing characters"));
}

// May be called before the closing brace is reached, as the record reader does after a repeated
// key. The call then returns an error, and the index does not move past what stands there.
Status TextReader::end_map() {
    ++remaining_depth_;
    int c = parse_whitespace();
    if (c == '}') {
        ++index_;
        return {};
    }
    if (c == ',')
        return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error(c < 0 ? "EOF while parsing an object" : "trailing characters"));
}

// Call it once the outermost value has been read; only white space may remain.
Status TextReader::end() {
    if (parse_whitespace() >= 0)
        return std::unexpected(peek_error("trailing characters"));
    return {};
}

}  // namespace json
