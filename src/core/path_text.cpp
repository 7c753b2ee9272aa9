#include "core/path_text.h"

#include <fmt/format.h>

namespace text {

Result<std::string> page_path_text(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (is_valid_utf8(bytes))
        return bytes;
    return std::unexpected(
        fmt::format("“{}”里有不是 UTF-8 编码的名字（认不出的字显示为 �），程序没法使用它。"
                    "请在文件管理器里把它改成别的名字后再试。",
                    path_text(path)));
}

}  // namespace text
