/*
 * Checks the phone's control page as plain text, by substring search, without parsing the HTML or
 * running its script. A fragment passes wherever it stands in the page, so order and nesting go
 * unchecked; only the first and last characters are pinned to their place.
 */
#include <gtest/gtest.h>

#include "phone_pilot/server/page.h"

using phone_pilot::phone_control_page;

// The page's element ids and texts are what the phone shows and what scripts drive; a lost one is a
// broken page, so each must be there as written.
TEST(PhonePage, HoldsEveryElementAndText) {
    const std::string_view page = phone_control_page();
    // Fragments keep the syntax around them on purpose: id="status">未连接< ties the text to its
    // element, and a constant is listed with its value and semicolon, so changing 60 to 600 fails
    // too.
    const char* expected[] = {
        "<html lang=\"zh\">",
        "<meta charset=\"utf-8\">",
        "<title>Phone Pilot</title>",
        "width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no, viewport-fit=cover",
        "id=\"preview\"",
        "id=\"scrim\"",
        "id=\"light\"",
        "id=\"status\">未连接<",
        "id=\"pose\">yaw 0 · pitch 0 · roll 0<",
        "id=\"leftZone\"",
        "id=\"knob\"",
        "左屏拖动 · 移动机位",
        "id=\"rightZone\"",
        "id=\"liftKnob\"",
        "id=\"liftHint\" class=\"hint\">右屏上下拖 · 升降<",
        "id=\"recBtn\" type=\"button\" aria-label=\"录制\"",
        "id=\"recLabel\">待命中<",
        "id=\"recenterBtn\" type=\"button\">回正视角<",
        "id=\"startOverlay\"",
        "📱 Phone Pilot",
        "把手机当成虚拟摄影机：转动身体控制朝向，左屏摇杆控制机位，右侧按钮远程开拍。<br>需要允许「方向与运动」权限。",
        "id=\"startBtn\" type=\"button\">开始操控<",
        "id=\"startErr\"",
        "📱↻",
        "请横置手机使用",
        "'● 录制中'",
        "'传感器权限被拒'",
        "'等待传感器…'",
        "'重连中…'",
        "'已连接'",
        "'配对失效'",
        "'权限被拒绝'",
        "'请关闭本页，重新扫描桌面端二维码（当前配对码已失效）。'",
        "'链接缺少配对码，请重新扫描桌面端的二维码'",
        "'配对码已失效（桌面端已重启手机桥）。请关闭本页，重新扫描桌面端二维码。'",
        "'pp_token'",
        "'deviceorientationabsolute'",
        "const JOYSTICK_RADIUS = 60;",
        "const LIFT_RANGE = 90;",
        "const FRAME_TICK_MS = 16;",
        "const FRAME_BACKOFF_MAX_MS = 2000;",
        "const CONNECTION_WINDOW_MS = 3000;",
        "const SENSOR_TIMEOUT_MS = 1000;",
        "const STATE_POLL_MS = 800;",
        "const BASELINE_WAIT_MS = 50;",
        "const PREVIEW_RETRY_MS = 1500;",
        "const PREVIEW_RETRY_MAX_MS = 10000;",
        "const GIMBAL_THRESHOLD = 0.9999999;",
    };
    // EXPECT rather than ASSERT, so that one run names every missing fragment.
    for (const char* fragment : expected)
        EXPECT_NE(page.find(fragment), std::string_view::npos) << fragment;
    EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
    // The 8 characters include the final newline. On a page shorter than that the subtraction
    // would wrap round and substr would throw.
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}
