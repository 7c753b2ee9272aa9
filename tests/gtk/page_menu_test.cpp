// The web view's menu in the program's windows, as WebKit builds it for what was right-clicked: the
// navigating items go, the editing ones stay, and a menu with nothing left is not shown.
#include <gtest/gtest.h>

#include <vector>

#include "framework/gtk/page_menu.h"

namespace {

// A separator in the lists below.
constexpr int kLine = -1;

// Builds a menu with the given items in order, kLine standing for a separator. The caller owns the
// menu and releases it with g_object_unref. The items are created with floating references, which
// the menu takes over as they are appended, so they need no release here.
WebKitContextMenu* menu_of(const std::vector<int>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (int action : actions) {
        webkit_context_menu_append(menu, action == kLine ? webkit_context_menu_item_new_separator()
                                                         : webkit_context_menu_item_new_from_stock_action(
                                                               static_cast<WebKitContextMenuAction>(action)));
    }
    return menu;
}

// Reads a menu back in the form menu_of takes, so that what is left can be compared as a plain
// list. Submenus are not entered; the submenu test reads its own separately.
std::vector<int> actions_of(WebKitContextMenu* menu) {
    std::vector<int> actions;
    // The list belongs to the menu and must not be freed here.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        // Separators are asked for first, because they carry no stock action that would tell them
        // apart; kLine is negative so that it equals none of the stock actions.
        actions.push_back(
            webkit_context_menu_item_is_separator(entry) ? kLine : webkit_context_menu_item_get_stock_action(entry));
    }
    return actions;
}

TEST(PageMenu, OffersNoNavigationAndKeepsTheEditingItems) {
    // built is the menu before the call and shown what must be left of it, in the same order. An
    // empty shown means that the menu is not to appear at all.
    struct Case {
        const char* clicked;
        std::vector<int> built;
        std::vector<int> shown;
    };
    // The items that copy a link or an address stay, while those that open or download go. In the
    // audio player's menu both items above the separator go, so the separator would come first and
    // goes as well, leaving only the pause. The page's own menu ends up empty because the
    // inspector item is dropped along with the navigation.
    const Case cases[] = {
        {"the page",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kLine, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {}},
        {"a frame",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kLine, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW},
         {}},
        {"a text field",
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, kLine, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, kLine, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, kLine, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, kLine, WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
        {"a misspelt word",
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kLine, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kLine, WEBKIT_CONTEXT_MENU_ACTION_PASTE},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kLine, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kLine, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
        {"selected text in a link",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kLine,
          WEBKIT_CONTEXT_MENU_ACTION_COPY},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kLine, WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"an image",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD}},
        {"a video",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, kLine, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
          WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, kLine, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
          WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN}},
        {"an audio player",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, kLine,
          WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE},
         {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE}},
        // Separators around what went are not left doubled or at an end.
        {"what a page added",
         {kLine, WEBKIT_CONTEXT_MENU_ACTION_COPY, kLine, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kLine,
          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kLine, WEBKIT_CONTEXT_MENU_ACTION_STOP},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, kLine, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.clicked);
        WebKitContextMenu* menu = menu_of(test.built);
        // drop_navigation changes the menu in place and returns whether anything is left to show,
        // so it has to run before the items are read back on the next line.
        EXPECT_EQ(fw::gtk::drop_navigation(menu), !test.shown.empty());
        EXPECT_EQ(actions_of(menu), test.shown);
        // Releases the reference from menu_of, and with it the items still in the menu.
        g_object_unref(menu);
    }
}

// A submenu loses its navigating items too, and goes when none is left.
TEST(PageMenu, SubmenusLoseTheirNavigationToo) {
    // One submenu keeps an item, the copy, and the other has nothing but navigation around a
    // separator. The second shows that a separator alone does not keep a submenu alive.
    WebKitContextMenu* mixed = menu_of({WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_COPY});
    WebKitContextMenu* only_navigation =
        menu_of({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, kLine, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK});
    WebKitContextMenu* menu = menu_of({WEBKIT_CONTEXT_MENU_ACTION_PASTE});
    // Each submenu hangs on an item of its own, appended after the paste item, so the outer menu
    // starts with three items.
    webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("mixed", mixed));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_with_submenu("navigation", only_navigation));
    // The items hold their own references to the submenus, so the ones from menu_of can go now.
    // From here on the submenus live only as long as their items, and only_navigation must not be
    // used after the call below removes its item.
    g_object_unref(mixed);
    g_object_unref(only_navigation);
    EXPECT_TRUE(fw::gtk::drop_navigation(menu));
    // The paste item and the mixed submenu remain. The test stops here on any other count, since
    // the next line relies on the mixed submenu being the last item.
    ASSERT_EQ(webkit_context_menu_get_n_items(menu), 2u);
    // The submenu is borrowed from its item, so it is not released here; it goes with the menu at
    // the end.
    WebKitContextMenu* kept = webkit_context_menu_item_get_submenu(webkit_context_menu_last(menu));
    ASSERT_NE(kept, nullptr);
    // The reload item went from inside the submenu, so the removal reaches nested items and not
    // just the top level.
    EXPECT_EQ(actions_of(kept), std::vector<int>{WEBKIT_CONTEXT_MENU_ACTION_COPY});
    g_object_unref(menu);
}

}  // namespace
