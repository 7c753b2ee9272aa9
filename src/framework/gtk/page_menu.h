// The web view's own menu in the program's windows: nothing in it leaves the page or opens what it shows
// elsewhere, since a reload or another page loaded over this one throws away its unsaved work. The
// editing items stay where text is edited.
#pragma once

#include <webkit2/webkit2.h>

namespace fw::gtk {

// Takes out of `menu` and its submenus every item that navigates (back, forward, stop, reload, open a
// link), opens something in a new window, downloads or inspects, then the separators left at an end or
// beside another. Returns whether anything is left to show.
bool drop_navigation(WebKitContextMenu* menu);

}  // namespace fw::gtk
