/*
 * Strips a WebKit context menu in two passes: first the items whose stock action is on a fixed
 * list, together with submenus left empty, then the separators this leaves without a neighbour. It
 * calls itself for submenus, whose result tells the parent whether to keep the item that opens
 * them.
 */
#include "framework/gtk/page_menu.h"

#include <vector>

namespace fw::gtk {
namespace {

bool navigates(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
            return true;
        // Actions not listed stay, among them the editing ones and custom items, so a new action
        // that leaves the page has to be added above.
        default:
            return false;
    }
}

// The menu's items as they are now: removing one changes the menu's own list.
std::vector<WebKitContextMenuItem*> items_of(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> items;
    // The pointers are borrowed from the menu; the loops below remove only the item at hand or one
    // already passed, so those still to come remain valid.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(item->data));
    return items;
}

}  // namespace

bool drop_navigation(WebKitContextMenu* menu) {
    for (auto* item : items_of(menu)) {
        WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
        if (navigates(webkit_context_menu_item_get_stock_action(item)) || (submenu && !drop_navigation(submenu)))
            webkit_context_menu_remove(menu, item);
    }
    WebKitContextMenuItem* last_kept = nullptr;
    // The list is read again because the first pass changed it. With Back, separator, Copy,
    // separator, Reload, two separators and Copy are left: the first goes as nothing was kept
    // before it, the last is kept for now and goes after the loop.
    for (auto* item : items_of(menu)) {
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && (!last_kept || webkit_context_menu_item_is_separator(last_kept)))
            webkit_context_menu_remove(menu, item);
        else
            last_kept = item;
    }
    if (last_kept && webkit_context_menu_item_is_separator(last_kept))
        webkit_context_menu_remove(menu, last_kept);
    return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace fw::gtk
