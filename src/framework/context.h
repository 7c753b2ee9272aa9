// The fixed data the framework runs on, built once at start-up and never changed.
#pragma once

#include <functional>
#include <memory>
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
    std::optional<std::string> csp;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
};

// Looks up an embedded front-end file by its request path; the application supplies it.
struct EmbeddedFile {
    std::string mime_type;
    std::string body;
};
using FileProvider = std::function<std::optional<EmbeddedFile>(std::string_view path)>;

struct ApplicationContext {
    ApplicationConfig config;
    PackageInfo package;
    GrantTable permissions;
    FileProvider files;
    std::vector<std::string> page_scripts;
};

}  // namespace fw
