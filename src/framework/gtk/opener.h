// The desktop side of the opener plug-in: addresses and files go to their default handler (GIO);
// revealing asks the file manager over the session bus (org.freedesktop.FileManager1.ShowItems) and
// falls back to opening the item's folder.
#pragma once

#include "framework/hosts.h"

namespace fw::gtk {

class GioOpenerHost : public OpenerHost {
  public:
    void open_url(const std::string& url, std::function<void(Status)> done) override;
    void open_path(const std::filesystem::path& path, std::function<void(Status)> done) override;
    void reveal_items(const std::vector<std::filesystem::path>& paths, std::function<void(Status)> done) override;
};

}  // namespace fw::gtk
