/*
 * Picks a MIME type for a file from its leading bytes and its name. content_type_for takes a
 * ".svg" name at its word, then asks sniff_content_type about the bytes, then looks the name's
 * ending up in a table, and falls back to text/html. The sniffer tries the container formats first
 * (RIFF, ISO media, EBML), since their kind stands behind a shared prefix, then audio sync bytes,
 * the fixed signature table and lastly HTML tags. The first match wins, so the order of the steps
 * is part of the result. Nothing is stored between calls.
 */
#include "framework/schemes/content_type.h"

#include <array>
#include <cstdint>
#include <utility>

namespace fw {
namespace {

// The size test runs first because substr throws when the offset lies past the end. Too short a
// head therefore just fails to match: "ustar" at offset 257 needs at least 262 bytes.
bool starts(std::string_view bytes, std::string_view signature, size_t offset = 0) {
    return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `bytes` is folded to lower case, so `signature` must already be written in lower case, as
// the tags in is_html are.
bool starts_ignore_case(std::string_view bytes, std::string_view signature) {
    if (bytes.size() < signature.size())
        return false;
    for (size_t i = 0; i < signature.size(); ++i) {
        if (lower(bytes[i]) != signature[i])
            return false;
    }
    return true;
}

// ISO base media files ("ftyp" box) name their kind by a four-letter brand.
std::optional<std::string> sniff_iso_media(std::string_view b) {
    // Bytes 0 to 3 hold the box size and differ from file to file, so the test starts at byte 4.
    // The brand fills bytes 8 to 11, hence the minimum of 12.
    if (!starts(b, "ftyp", 4) || b.size() < 12)
        return std::nullopt;
    // Only the major brand is compared; the compatible brands further on in the box are not read.
    std::string_view brand = b.substr(8, 4);
    // Brands are four bytes long and padded with spaces, so "qt  " and "M4A " must keep theirs to
    // match.
    static const std::pair<std::string_view, std::string_view> brands[] = {
        {"avif", "image/avif"},      {"avis", "image/avif"},  {"heic", "image/heif"}, {"heix", "image/heif"},
        {"heim", "image/heif"},      {"heis", "image/heif"},  {"hevc", "image/heif"}, {"hevx", "image/heif"},
        {"mif1", "image/heif"},      {"msf1", "image/heif"},  {"M4A ", "audio/m4a"},  {"M4B ", "audio/m4a"},
        {"qt  ", "video/quicktime"}, {"M4V ", "video/x-m4v"}, {"3gp4", "video/3gpp"}, {"3gp5", "video/3gpp"},
    };
    for (auto [name, type] : brands) {
        if (brand == name)
            return std::string(type);
    }
    static const std::string_view mp4_brands[] = {"isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42",
                                                  "avc1", "dash", "mmp4", "MSNV", "NDAS", "F4V ", "f4v "};
    for (auto name : mp4_brands) {
        if (brand == name)
            return std::string("video/mp4");
    }
    // An unlisted brand is no error: the caller goes on to its other tests.
    return std::nullopt;
}

// An HTML document: optional white space, then a document-type declaration or a common opening tag
// followed by a space or ">".
bool is_html(std::string_view b) {
    size_t i = 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f'))
        ++i;
    // When the head is nothing but white space, i equals the size; substr allows that and gives an
    // empty view, which matches no tag.
    std::string_view rest = b.substr(i);
    static const std::string_view tags[] = {
        "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
        "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
    // A tag that matches without its closing character must not end the search, because some tags
    // are prefixes of others. For "<br>", "<b" matches first but is followed by "r", so the loop
    // goes on until "<br" is followed by ">".
    for (auto tag : tags) {
        if (!starts_ignore_case(rest, tag))
            continue;
        // A comment opener needs no space or ">" after it.
        if (tag == "<!--")
            return true;
        // A tag that ends exactly where the head ends does not count, as there is no next byte to
        // check.
        if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>'))
            return true;
    }
    return false;
}

// A fixed run of bytes expected at `offset` from the start of the file, and the type it stands
// for.
struct Signature {
    std::string_view bytes;
    size_t offset;
    std::string_view type;
};

using namespace std::string_view_literals;

// The sv suffix keeps zero bytes inside the literals: "II*\0"sv is four bytes long, while a view
// made from a plain char pointer would stop after three. Some literals are split in two because a
// hex escape takes in every hex digit after it: "\x7F" directly followed by "ELF" would swallow
// the E.
const Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, 0, "image/png"},
    {"\xFF\xD8\xFF"sv, 0, "image/jpeg"},
    {"GIF87a"sv, 0, "image/gif"},
    {"GIF89a"sv, 0, "image/gif"},
    {"BM"sv, 0, "image/bmp"},
    {"II*\0"sv, 0, "image/tiff"},
    {"MM\0*"sv, 0, "image/tiff"},
    {"\0\0\x01\0"sv, 0, "image/vnd.microsoft.icon"},
    {"8BPS"sv, 0, "image/vnd.adobe.photoshop"},
    {"\xFF\x0A"sv, 0, "image/jxl"},
    {"ID3"sv, 0, "audio/mpeg"},
    {"OggS"sv, 0, "audio/ogg"},
    {"fLaC"sv, 0, "audio/x-flac"},
    {"MThd"sv, 0, "audio/midi"},
    {"#!AMR"sv, 0, "audio/amr"},
    {"wOFF"sv, 0, "application/font-woff"},
    {"wOF2"sv, 0, "application/font-woff"},
    {"\0\x01\0\0\0"sv, 0, "application/font-sfnt"},
    {"OTTO"sv, 0, "application/font-sfnt"},
    {"%PDF"sv, 0, "application/pdf"},
    {"\0asm"sv, 0, "application/wasm"},
    {"\x7F"
     "ELF"sv,
     0, "application/x-executable"},
    {"MZ"sv, 0, "application/vnd.microsoft.portable-executable"},
    {"PK\x03\x04"sv, 0, "application/zip"},
    {"PK\x05\x06"sv, 0, "application/zip"},
    {"\x1F\x8B"sv, 0, "application/gzip"},
    {"BZh"sv, 0, "application/x-bzip2"},
    {"\xFD"
     "7zXZ\0"sv,
     0, "application/x-xz"},
    {"7z\xBC\xAF\x27\x1C"sv, 0, "application/x-7z-compressed"},
    {"Rar!\x1A\x07"sv, 0, "application/vnd.rar"},
    {"ustar"sv, 257, "application/x-tar"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, 0, "application/x-ole-storage"},
    {"{\\rtf"sv, 0, "application/rtf"},
    {"SQLite format 3\0"sv, 0, "application/vnd.sqlite3"},
    {"FLV"sv, 0, "video/x-flv"},
    {"\0\0\x01\xBA"sv, 0, "video/mpeg"},
    {"\0\0\x01\xB3"sv, 0, "video/mpeg"},
    {"<?xml"sv, 0, "text/xml"},
};

}  // namespace

std::optional<std::string> sniff_content_type(std::string_view b) {
    // Bytes 4 to 7 of a RIFF file hold its size, so the kind is read at byte 8. A kind not listed
    // here falls through to the tests below.
    if (starts(b, "RIFF") && b.size() >= 12) {
        std::string_view kind = b.substr(8, 4);
        if (kind == "WEBP")
            return "image/webp";
        if (kind == "WAVE")
            return "audio/x-wav";
        if (kind == "AVI ")
            return "video/x-msvideo";
    }
    if (auto iso = sniff_iso_media(b))
        return iso;
    // Matroska and WebM share this EBML header; the document type near the start tells them apart.
    // Looking at 64 bytes at most keeps a "webm" deeper in the file from counting.
    if (starts(b, "\x1A\x45\xDF\xA3"sv)) {
        return b.substr(0, 64).find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
    }
    // MPEG audio frames and ADTS streams start with a sync word.
    if (b.size() >= 2 && static_cast<uint8_t>(b[0]) == 0xFF) {
        // Compared as unsigned, since a plain char may be negative and would then never equal
        // 0xFB. Second bytes not listed here go on to the table, where FF D8 FF is JPEG.
        auto second = static_cast<uint8_t>(b[1]);
        if (second == 0xFB || second == 0xF3 || second == 0xF2)
            return "audio/mpeg";
        if (second == 0xF1 || second == 0xF9)
            return "audio/aac";
    }
    // Rows are tried from top to bottom, so a longer signature that begins with another row's
    // bytes would have to stand above it.
    for (const auto& signature : kSignatures) {
        if (starts(b, signature.bytes, signature.offset))
            return std::string(signature.type);
    }
    // HTML comes after the table, so a page that opens with "<?xml" is reported as text/xml.
    if (is_html(b))
        return "text/html";
    return std::nullopt;
}

std::string content_type_for(std::string_view path, std::string_view head) {
    // Must come before the sniffing: an SVG file that starts with "<?xml" would otherwise be
    // served as text/xml.
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    // The bytes outrank the name: a PNG stored as "photo.txt" is served as image/png.
    if (auto sniffed = sniff_content_type(head); sniffed && *sniffed != "text/plain")
        return *sniffed;
    // The last dot of the whole path counts, even one in a folder name: "v1.2/readme" gives the
    // ending "2/readme", which matches no row and ends at the default.
    size_t dot = path.rfind('.');
    std::string_view ending = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    static const std::pair<std::string_view, std::string_view> endings[] = {
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    if (dot != std::string_view::npos) {
        // Endings are compared exactly, with case.
        for (auto [name, type] : endings) {
            if (ending == name)
                return std::string(type);
        }
    }
    return "text/html";
}

}  // namespace fw
