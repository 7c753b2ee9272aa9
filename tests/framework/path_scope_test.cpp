/*
 * Checks which paths a PathScope allows, given its allowed patterns, its denied patterns and the
 * folders its variables stand for. An fw::Paths is filled in first, scopes are built from it, and
 * paths are then put to allows. The first test runs one table against three scopes; the second
 * covers a folder name that looks like a pattern and a variable with no known folder.
 */
#include "framework/path_scope.h"

#include <gtest/gtest.h>

#include "framework/app.h"

namespace {

TEST(PathScope, PatternsWithFolderVariables) {
    fw::Paths paths;
    paths.home = "/home/ann";
    paths.documents = "/home/ann/Documents";
    paths.app_data = "/home/ann/.local/share/com.tarnis.copilot";
    paths.temp = "/tmp";
    fw::PathScope fs_scope({"$HOME/**", "$DOCUMENT/**", "$APPDATA/**", "C:/**", "D:/**"}, {}, paths);
    fw::PathScope asset_scope({"$APPDATA/**", "$TEMP/**", "**"}, {}, paths);
    fw::PathScope narrow({"$TEMP/*.png", "/srv/**/cache/*"}, {"/srv/private/**"}, paths);
    struct Case {
        const fw::PathScope* scope;
        const char* path;
        bool allowed;
    };
    // A trailing ** also matches nothing, so /home/ann itself is allowed, but /home/anna is a
    // different folder name. A single * stays within one folder, which rules out /tmp/sub/a.png.
    // /srv/private/cache/z matches an allowed and a denied pattern, and the denial wins.
    const Case cases[] = {
        {&fs_scope, "/home/ann/notes.txt", true},
        {&fs_scope, "/home/ann/Documents/a/b/c.json", true},
        {&fs_scope, "/home/ann/.hidden/x", true},
        {&fs_scope, "/home/ann", true},
        {&fs_scope, "/home/anna/x", false},
        {&fs_scope, "/etc/passwd", false},
        {&fs_scope, "C:/Windows/x", false},
        {&fs_scope, "relative/x", false},
        {&fs_scope, "/home/ann/../bob/x", false},
        {&asset_scope, "/etc/hostname", true},
        {&asset_scope, "/", true},
        {&narrow, "/tmp/a.png", true},
        {&narrow, "/tmp/sub/a.png", false},
        {&narrow, "/srv/x/y/cache/z", true},
        {&narrow, "/srv/cache/z", true},
        {&narrow, "/srv/private/cache/z", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.scope->allows(c.path), c.allowed) << c.path;
}

TEST(PathScope, FolderNamesFromVariablesAreTakenLiterally) {
    fw::Paths paths;
    paths.home = "/home/*";
    fw::PathScope scope({"$HOME/**"}, {}, paths);
    // The star that came from the home folder matches only itself, so /home/bob is not covered.
    EXPECT_TRUE(scope.allows("/home/*/x"));
    EXPECT_FALSE(scope.allows("/home/bob/x"));
    fw::PathScope unknown({"$NOWHERE/**"}, {}, paths);
    EXPECT_FALSE(unknown.allows("/x"));
}

}  // namespace
