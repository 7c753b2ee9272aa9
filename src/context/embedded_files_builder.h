// Builds the blob of embedded front-end files (see embedded_files.h) from a built front-end folder.
// The build-time generator (tools/embed) and the tests use it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace context {

struct EmbeddedSource {
    std::string key;  // "/" + the path below the front-end folder, "/" between folders
    std::string content;
};

struct BlobOptions {
    int brotli_quality = 9;
};

// Every regular file below `folder`, sorted by key.
Result<std::vector<EmbeddedSource>> collect_front_end_files(const std::filesystem::path& folder);

// Compresses each file, hashes the scripts (".js", ".mjs") and the pages' inline scripts, and lays
// the entries out by a perfect hash whose key is the first that suits both maps.
Result<std::string> build_embedded_blob(const std::vector<EmbeddedSource>& files, const BlobOptions& options = {});

// "'sha256-<base64>'" of a script's text with every CR LF pair read as LF: the form a
// content-security policy lists.
std::string script_hash(std::string_view script);
// The texts of a page's inline scripts (script elements without a "src" attribute).
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace context
