// A small built front end in a temporary folder, embedded into a table the way the build embeds the
// real one.
#pragma once

#include <memory>
#include <string>

#include "context/embedded_files.h"
#include "context/embedded_files_builder.h"
#include "support/temp_dir.h"

namespace test_support {

inline constexpr const char* kChineseRule = "/sorn/ai-rules/描述或图片 → 生成可调物体.json";

struct FrontEndFixture {
    TempDir dir;
    std::shared_ptr<const context::EmbeddedFileTable> table;
    std::string blob;

    FrontEndFixture() {
        write_file(dir / "index.html", "<!doctype html><html><body>MAIN<script>boot()</script></body></html>");
        write_file(dir / "director.html",
                   "<!DOCTYPE html><title>viewfinder</title><script src=\"/assets/v.js\"></script>");
        write_file(dir / "previz/index.html", "<!doctype html><p>PREVIZ</p>");
        write_file(dir / "assets/main.js", "export const main = 1;\r\n");
        write_file(dir / "pose/core.mjs", "export default 2;\n");
        write_file(dir / "assets/style.css", "body { color: red }");
        write_file(dir / (std::string("sorn/ai-rules/描述或图片 → 生成可调物体.json")), R"({"rule": "object"})");
        // JPEG data under a PNG name, as some thumbnails of the desks are.
        write_file(dir / "thumbs/skeleton.png", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + std::string(64, 'x'));
        write_file(dir / "models/chair.glb", std::string("glTF\x02\0\0\0", 8) + std::string(32, '\x01'));
        write_file(dir / "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
        auto files = context::collect_front_end_files(dir.path()).value();
        blob = context::build_embedded_blob(files).value();
        table = context::EmbeddedFileTable::from_owned_blob(blob).value();
    }
};

}  // namespace test_support
