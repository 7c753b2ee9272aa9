// The file-system plug-in: the file commands the pages use (exists, mkdir, read_dir, read_file,
// read_text_file, write_text_file, write_file, remove, rename), each path resolved against an optional
// base folder and checked against the plug-in's scope ("forbidden path: {}"). The work runs on the
// worker pool, never on the window loop.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/read_file.h"
#include "framework/app.h"
#include "framework/path_scope.h"

namespace fw::plugins {

// The largest reply a page's read makes of a file the plug-in admits (a regular file of at most
// kUserTextFileLimit bytes): read_file's list of numbers takes up to four bytes a byte ("255,"),
// read_text_file's JSON text up to six ("\u0001"), each with its two brackets or quotes. A transport that
// bounds one reply must carry this much, or it would refuse files the plug-in admits.
inline constexpr std::uint64_t kLargestReadReply = kUserTextFileLimit * 6 + 2;

class FileSystem : public Plugin {
  public:
    std::string_view name() const override { return "fs"; }
    bool handle(std::string_view command, Request& request) override;
};

// The scope of the plug-in from the permission tables' global "fs" entries ({"path": pattern}).
PathScope fs_scope(const GrantTable& table, const Paths& paths);

// The absolute path a page means: `path` itself, or `path` below the named base folder ("Document",
// "AppData", "Home" ...), without "." and ".." parts.
Result<std::filesystem::path> resolve_fs_path(std::string_view path, const std::optional<std::string>& base_dir,
                                              const Paths& paths);

}  // namespace fw::plugins
