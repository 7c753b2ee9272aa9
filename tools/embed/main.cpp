// tarnis-embed: turns the built front-end folder into the blob of embedded files that the program
// links in (see src/context/embedded_files.h).
#include <cstdio>
#include <fstream>
#include <string>

#include "context/embedded_files.h"
#include "context/embedded_files_builder.h"

// Exits with 2 for wrong usage and 1 when a step fails. The output path is touched only by the
// final rename, so an earlier failure leaves an existing blob as it was.
int main(int argc, char** argv) {
    context::BlobOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The bound check keeps argv[++i] inside the arguments; a flag in last place is taken as a
        // positional instead.
        if (arg == "--quality" && i + 1 < argc) {
            options.brotli_quality = std::stoi(argv[++i]);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: tarnis-embed [--quality 0-11] FRONT_END_FOLDER OUTPUT_BLOB\n");
        return 2;
    }
    auto files = context::collect_front_end_files(positional[0]);
    if (!files) {
        std::fprintf(stderr, "tarnis-embed: %s\n", files.error().c_str());
        return 1;
    }
    if (files->empty() || std::none_of(files->begin(), files->end(), [](auto& f) { return f.key == "/index.html"; })) {
        std::fprintf(stderr, "tarnis-embed: %s has no index.html\n", positional[0].c_str());
        return 1;
    }
    auto blob = context::build_embedded_blob(*files, options);
    if (!blob) {
        std::fprintf(stderr, "tarnis-embed: %s\n", blob.error().c_str());
        return 1;
    }
    // Check the result the way the program will read it before anything links it in.
    auto table = context::EmbeddedFileTable::from_owned_blob(*blob);
    if (!table) {
        std::fprintf(stderr, "tarnis-embed: %s\n", table.error().c_str());
        return 1;
    }
    // The temporary file sits beside the output, so the rename stays on one file system and swaps
    // the finished blob in whole.
    std::string temporary = positional[1] + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(blob->data(), static_cast<std::streamsize>(blob->size()));
        // A failed write leaves the stream in an error state, so this one test covers both write
        // and flush. The enclosing block then closes the file before it is renamed.
        if (!out.flush()) {
            std::fprintf(stderr, "tarnis-embed: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), positional[1].c_str()) != 0) {
        std::perror("tarnis-embed: rename");
        return 1;
    }
    std::printf("embedded %zu files (%zu bytes) from %s\n", files->size(), blob->size(), positional[0].c_str());
    return 0;
}
