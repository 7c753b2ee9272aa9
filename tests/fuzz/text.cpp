// The small text readers that take outside bytes: strict base64 and hex, the charset of an error body,
// byte ranges of the asset scheme and the app scheme's path lookup, the pairing token of a request, the
// Jimeng envelope in a tool's output, the release manifest's signature, and both event-stream parsers.
// The first byte picks the reader; the rest is its input.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ai/providers/siliconflow/stream_reader.h"
#include "core/base64.h"
#include "core/charset.h"
#include "core/hex.h"
#include "core/http_headers.h"
#include "framework/schemes/app_scheme.h"
#include "framework/schemes/asset_scheme.h"
#include "jimeng/envelope.h"
#include "phone_pilot/server/pairing.h"
#include "relay/manifest_signature.h"
#include "relay/push_stream_parser.h"

namespace {

// Ends the process so that the fuzzer records the input as a crash. Unlike assert, it also works
// in builds that define NDEBUG.
void fail_unless(bool holds) {
    if (!holds)
        std::abort();
}

// Walks the text one sequence at a time: the lead byte gives the length, and the bytes after it
// must have the form 10xxxxxx. Empty text is valid.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // For E2 82 AC the lead gives 3, two continuation bytes are checked and i moves on by 3.
        // Bytes 80 to C1 and those from F5 up cannot start a sequence and give 0.
        std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
        // A sequence cut off by the end is refused here, which also keeps text[i + k] below within
        // the text.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Changes only A to Z, whatever the locale; other bytes stay as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One RSA key made at start: signatures will not verify, but every step before the check is reached.
const std::string& public_key_pem() {
    // Made once, at the first call, and kept for later inputs, since generating a key for each
    // input would take most of the run.
    static const std::string pem = [] {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* bytes = nullptr;
        const long length = BIO_get_mem_data(bio, &bytes);
        // The bytes still belong to the BIO, so they are copied before BIO_free.
        std::string text(bytes, static_cast<std::size_t>(length));
        BIO_free(bio);
        EVP_PKEY_free(key);
        return text;
    }();
    return pem;
}

// Cuts the input at its first NUL: the first part and the rest.
std::pair<std::string_view, std::string_view> split(std::string_view text) {
    const auto at = text.find('\0');
    // Without a NUL the whole text is the first part and the second is empty.
    if (at == std::string_view::npos)
        return {text, {}};
    // The NUL itself is in neither part, and later ones stay in the second. Both are views into
    // the input, so nothing is copied.
    return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The check for size 0 above keeps size - 1 from wrapping around.
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The remainder gives every first byte a reader: 0 to 8 have cases of their own and 9 goes to
    // the default. The character '1', 49, picks the stream reader.
    switch (data[0] % 10) {
        case 0:
            // Text that decodes must be exactly what the encoder writes for those bytes, so a
            // decoder that ignored leftover bits would fail: "QR==" would give the byte of "QQ=="
            // and be written back as that.
            if (auto bytes = base64_decode(text))
                fail_unless(base64_encode(*bytes) == text);
            if (auto bytes = base64url_decode(text))
                fail_unless(base64url_encode(*bytes) == text);
            (void)base64_decode_url_tolerant(text);
            break;
        case 1:
            // Capitals are accepted but written back in lower case, so "AbFF" is compared as
            // "abff".
            if (auto bytes = hex_decode(text))
                fail_unless(hex_encode(*bytes) == lower(text));
            break;
        case 2: {
            const auto [content_type, body] = split(text);
            const auto charset = text::charset_of_content_type(content_type);
            // A content type that names no charset is read as UTF-8. Whatever the body holds, the
            // result must be valid UTF-8.
            fail_unless(valid_utf8(text::decode_to_utf8(body, charset.value_or("utf-8"))));
            break;
        }
        case 3: {
            if (text.size() < 8)
                break;
            // The first eight bytes are the file's length, highest byte first, so 00 00 00 00 00
            // 00 01 00 is 256. The cast to unsigned char keeps bytes from 80 up from being
            // sign-extended over the higher ones.
            std::uint64_t length = 0;
            for (int i = 0; i < 8; ++i)
                length = length << 8 | static_cast<unsigned char>(text[i]);
            const auto request = fw::parse_range_header(text.substr(8), length, 1 << 20);
            // last is inclusive: with a length of 256 it is 255 at most, and a length of 0 allows
            // no range at all. The final test limits a range to 1 << 20 bytes, the bound given to
            // the parser.
            for (const auto& range : request.ranges)
                fail_unless(range.first <= range.last && range.last < length && range.last - range.first < (1 << 20));
            break;
        }
        case 4: {
            const std::string key = fw::embedded_key(text);
            // Holds for any input, the empty one included.
            fail_unless(key.starts_with("/"));
            (void)fw::asset_request_path(text);
            break;
        }
        case 5: {
            const auto [target, header_text] = split(text);
            http::Headers headers;
            std::string_view rest = header_text;
            // After the NUL come header lines. "Host: a" is cut at its first colon into "Host" and
            // " a", the space kept, and a line without a colon is passed over.
            while (!rest.empty()) {
                const auto end = rest.find('\n');
                const auto line = rest.substr(0, end);
                const auto colon = line.find(':');
                if (colon != std::string_view::npos)
                    headers.add(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
                // The last line may lack its newline; rest then becomes empty, which ends the
                // loop.
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            }
            (void)phone_pilot::extract_pairing_token(target, headers);
            break;
        }
        case 6:
            (void)jimeng::parse_cli_envelope(text);
            break;
        case 7: {
            const auto [manifest, signature] = split(text);
            (void)relay::verify_manifest_with_key(manifest, signature, public_key_pem());
            break;
        }
        case 8:
            (void)relay::parse_push_block(text);
            break;
        default: {
            ai::siliconflow::ChatStreamReader reader([](std::string) {}, [](std::string_view) {});
            // Fed in pieces cut at each NUL, as the body arrives.
            std::string_view rest = text;
            // Each round removes a piece and its NUL, or all that is left, so the loop ends. Two
            // NULs in a row feed an empty piece, and a false from feed drops the remaining input.
            while (!rest.empty()) {
                const auto [piece, after] = split(rest);
                if (!reader.feed(piece))
                    break;
                rest = after;
            }
            break;
        }
    }
    return 0;
}
