// A scope of local paths given as glob patterns with folder variables ("$HOME/**", "$APPDATA/**",
// "**"): the asset scheme and the file-system plug-in admit only paths inside their scope.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct Paths;

class PathScope {
  public:
    PathScope() = default;
    // Variables: $HOME, $APPDATA, $APPLOCALDATA, $TEMP, $DOCUMENT, $DOWNLOAD, $DESKTOP, $RESOURCE, $EXE.
    // "**" stands for any number of folders, "*" and "?" match within one name. A pattern with an
    // unknown variable matches nothing.
    PathScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny, const Paths& paths);

    // Whether an absolute path is admitted: some allow pattern matches and no deny pattern does.
    // Relative paths and paths with ".." parts are never admitted; callers normalise first.
    bool allows(const std::filesystem::path& path) const;

    // allows(), and the same for the path as the file system resolves it (every link followed, the part
    // that does not exist yet as written), so a link inside the scope cannot lead outside it. The folders
    // behind the variables count resolved as well, so a home whose Documents folder is a link elsewhere
    // keeps it.
    bool allows_resolved(const std::filesystem::path& path) const;

  private:
    struct Part {
        std::string text;
        bool literal;  // a folder name taken from a variable, matched exactly
    };
    using Pattern = std::vector<Part>;
    static bool compile(std::string_view pattern, const Paths& paths, Pattern& out);
    static bool matches(const Pattern& pattern, const std::vector<std::string>& parts);

    bool admits(const std::vector<std::string>& parts) const;

    std::vector<Pattern> allow_;
    std::vector<Pattern> deny_;
    // The same patterns over the variables' folders with their links resolved.
    std::vector<Pattern> resolved_allow_;
    std::vector<Pattern> resolved_deny_;
};

}  // namespace fw
