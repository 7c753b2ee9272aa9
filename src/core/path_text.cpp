#include "core/path_text.h"

#include <fmt/format.h>

#include "core/text.h"

namespace core {

Result<std::string> page_path_text(const std::filesystem::path& path) {
    std::string text = path.generic_string();
    if (text::is_valid_utf8(text))
        return text;
    return std::unexpected(
        fmt::format("“{}”里有不是 UTF-8 编码的名字（认不出的字显示为 �），程序没法使用它。"
                    "请在文件管理器里把它改成别的名字后再试。",
                    text::utf8_lossy(text)));
}

}  // namespace core
