#include "lib/start_failure.h"

namespace app_lib {

StartFailureText start_failure_text(std::string_view reason) {
    const auto says = [reason](std::initializer_list<std::string_view> texts) {
        for (auto text : texts) {
            if (reason.find(text) != std::string_view::npos)
                return true;
        }
        return false;
    };
    StartFailureText out;
    out.title = "Tarnis Vastrel 没能启动";
    if (says({"No space left on device", "database or disk is full", "Disk quota exceeded"})) {
        out.headline = "磁盘已满，Tarnis Vastrel 没能启动。请腾出一些空间后再打开它。";
    } else if (says({"Permission denied", "Read-only file system", "Operation not permitted"})) {
        out.headline = "Tarnis Vastrel 需要的文件夹不能写入，所以没能启动。请检查这个文件夹的权限后再打开它。";
    } else if (says({"runtime folder"})) {
        out.headline = "Tarnis Vastrel 找不到只属于这个账户的运行文件夹，所以没能启动。请重新登录后再打开它。";
    } else {
        out.headline = "Tarnis Vastrel 启动时出了问题，没能打开。请再试一次；问题还在时，请把下面的原因告诉我们。";
    }
    out.detail = "原因：" + std::string(reason);
    return out;
}

}  // namespace app_lib
