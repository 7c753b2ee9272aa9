#include "lib/start_failure.h"

#include <fmt/format.h>

#include <array>

namespace app_lib {
namespace {

constexpr std::string_view kUnwritableHeadline =
    "Tarnis Vastrel 需要的文件夹不能写入，所以没能启动。请检查这个文件夹的权限后再打开它。";

// A cause of the start's failure: the texts that name it in the system's reason, what the user is told to
// do, and the reason in the plain words the pages use for it. First match wins: a full disk is often
// reported as an I/O error that names it.
struct Cause {
    std::array<std::string_view, 4> says;
    std::string_view headline;
    std::string_view reason;
};

constexpr Cause kCauses[] = {
    {{"No space left on device", "database or disk is full", "Disk quota exceeded", "(os error 28)"},
     "磁盘已满，Tarnis Vastrel 没能启动。请腾出一些空间后再打开它。",
     "磁盘空间不够了"},
    {{"Read-only file system", "attempt to write a readonly database", "(os error 30)"},
     kUnwritableHeadline,
     "这个位置是只读的，写不进去"},
    {{"Permission denied", "Operation not permitted", "(os error 13)", "(os error 1)"},
     kUnwritableHeadline,
     "没有权限读写这个位置"},
    {{"runtime folder"},
     "Tarnis Vastrel 找不到只属于这个账户的运行文件夹，所以没能启动。请重新登录后再打开它。",
     "没有一个只属于这个账户、能用的运行文件夹"},
    {{"Not a directory", "Is a directory", "(os error 20)", "(os error 21)"},
     {},
     "该放文件夹的地方是一个文件（或者反过来）"},
    {{"disk I/O error", "Input/output error", "(os error 5)"}, {}, "读写磁盘时出错：磁盘可能满了或出了故障"},
};

constexpr std::string_view kOtherHeadline =
    "Tarnis Vastrel 启动时出了问题，没能打开。请再试一次；问题还在时，请把下面的详情告诉我们。";

const Cause* cause_of(std::string_view reason) {
    for (const auto& cause : kCauses) {
        for (auto text : cause.says) {
            if (!text.empty() && reason.find(text) != std::string_view::npos)
                return &cause;
        }
    }
    return nullptr;
}

// The reason in plain words when no cause above names it: an operating-system error keeps its code for
// support; anything else is said as an unexpected problem, its own text following as the detail.
std::string other_reason(std::string_view reason) {
    constexpr std::string_view kOsError = "(os error ";
    if (auto at = reason.find(kOsError); at != std::string_view::npos) {
        auto code = reason.substr(at + kOsError.size());
        code = code.substr(0, code.find_first_not_of("0123456789"));
        if (!code.empty())
            return fmt::format("系统没能完成这一步（错误代码 {}）", code);
    }
    return "启动时遇到了没有预料到的问题";
}

}  // namespace

StartFailureText start_failure_text(std::string_view reason) {
    StartFailureText out;
    out.title = "Tarnis Vastrel 没能启动";
    const Cause* cause = cause_of(reason);
    out.headline = cause && !cause->headline.empty() ? cause->headline : kOtherHeadline;
    out.detail = fmt::format("原因：{}\n详情：{}", cause ? std::string(cause->reason) : other_reason(reason), reason);
    return out;
}

}  // namespace app_lib
