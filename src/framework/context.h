// The fixed data the framework runs on, built once at start-up and never changed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"
#include "framework/types.h"

namespace fw {

struct ApplicationConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    // Local-file scope of the asset scheme ("$APPDATA/**" ...), in order.
    std::vector<std::string> asset_scope;
    // Content-security policy of the local pages; hashes of the embedded scripts join its script-src.
    std::optional<std::string> csp;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
};

// The embedded front-end files as the app scheme reads them; the application supplies them.
class FileProvider {
  public:
    virtual ~FileProvider() = default;
    // The decompressed content of the file whose key ("/index.html") equals `key`, or nothing.
    virtual std::optional<std::string> get(std::string_view key) const = 0;
    // The hashes of every script file followed by the page's own, for a content-security policy.
    virtual std::vector<std::string> script_hashes_for(std::string_view page) const = 0;
};

struct ApplicationContext {
    ApplicationConfig config;
    PackageInfo package;
    GrantTable permissions;
    std::shared_ptr<const FileProvider> files;
    std::vector<std::string> page_scripts;
};

}  // namespace fw
