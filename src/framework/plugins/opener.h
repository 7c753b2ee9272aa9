// The opener plug-in: open_url within its scope ("mailto:*", "tel:*", "http://*", "https://*" here),
// reveal_item_in_dir and open_path (folders only), through the back end's opener host.
#pragma once

#include "framework/app.h"

namespace fw::plugins {

class Opener : public Plugin {
  public:
    std::string_view name() const override { return "opener"; }
    bool handle(std::string_view command, Request& request) override;
};

// Whether the address matches an allow entry ({"url": pattern}) of the opener's scope and no deny entry.
bool url_in_opener_scope(const GrantTable& table, std::string_view url);

}  // namespace fw::plugins
