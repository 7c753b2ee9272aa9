// The message window of a start that failed: the reason in plain Chinese, the system's own text kept
// beneath it for support.
#include "lib/start_failure.h"

#include <gtest/gtest.h>

namespace {

// Feeds raw failure texts through start_failure_text and checks the three parts of the message.
// The title is the same for all of them, while the headline and the stated reason are chosen
// separately from what the text contains.
TEST(StartFailureText, SaysTheReasonInPlainChineseAndKeepsTheSystemsText) {
    struct Case {
        const char* reason;
        // Only the beginning is compared, so the rest of the headline can be reworded without
        // touching this table.
        const char* headline_starts;
        const char* said;
    };
    // The cases cover overlaps as well. A full disk is recognised with error 28 and also from the
    // database's wording, which has no number. Error 20 has its own reason, but in the runtime
    // folder text the missing folder takes precedence. Error 97 has no wording of its own and is
    // shown by its number, and a text without any number gets the general sentence.
    const Case cases[] = {
        {"failed to set global default subscriber: failed to open /d/logs/tarnis.log: No space left on device "
         "(os error 28)",
         "磁盘已满", "磁盘空间不够了"},
        {"error while building application: Failed to initialize projects table: database or disk is full", "磁盘已满",
         "磁盘空间不够了"},
        {"error while building application: failed to create /d/com.tarnis.copilot: Read-only file system (os error "
         "30)",
         "Tarnis Vastrel 需要的文件夹不能写入", "这个位置是只读的，写不进去"},
        {"error while building application: failed to create /d/com.tarnis.copilot: Permission denied (os error 13)",
         "Tarnis Vastrel 需要的文件夹不能写入", "没有权限读写这个位置"},
        {"error while building application: no runtime folder of this account's can be used (/run/user/0: is not a "
         "folder; /root/.cache/com.tarnis.copilot: Not a directory (os error 20))",
         "Tarnis Vastrel 找不到只属于这个账户的运行文件夹", "没有一个只属于这个账户、能用的运行文件夹"},
        {"error while building application: failed to create /d/x: Not a directory (os error 20)",
         "Tarnis Vastrel 启动时出了问题", "该放文件夹的地方是一个文件（或者反过来）"},
        {"error while building application: Failed to open key file: Input/output error (os error 5)",
         "Tarnis Vastrel 启动时出了问题", "读写磁盘时出错：磁盘可能满了或出了故障"},
        {"error while building application: failed to bind: Address family not supported by protocol (os error 97)",
         "Tarnis Vastrel 启动时出了问题", "系统没能完成这一步（错误代码 97）"},
        {"error while building application: missing main window config", "Tarnis Vastrel 启动时出了问题",
         "启动时遇到了没有预料到的问题"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto text = app_lib::start_failure_text(c.reason);
        EXPECT_EQ(text.title, "Tarnis Vastrel 没能启动");
        EXPECT_TRUE(text.headline.starts_with(c.headline_starts)) << text.headline;
        // Compared in full: the reason line comes first, then the original text, unshortened and
        // untranslated, after a line break.
        EXPECT_EQ(text.detail, std::string("原因：") + c.said + "\n详情：" + c.reason);
    }
}

}  // namespace
