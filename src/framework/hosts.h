// What the dialog and opener plug-ins need from the system. Back ends supply them: the GTK back end
// shows real dialogs and hands addresses to the desktop; the headless one answers from a script and
// records what it was asked.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace fw {

struct MessageDialogOptions {
    enum class Kind { Info, Warning, Error };
    std::string message;
    std::optional<std::string> title;
    Kind kind = Kind::Info;
    // Button labels, the accepting one first and the cancelling one (if any) last.
    std::vector<std::string> buttons{"Ok"};
    std::string parent_window;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogOptions {
    bool save = false;
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;
    std::string parent_window;
};

using ChosenPaths = std::optional<std::vector<std::string>>;

class DialogHost {
  public:
    virtual ~DialogHost() = default;
    // Shows a message; `done` gets the label of the button pressed, or the last button's label when
    // the dialog is dismissed otherwise. Called on the main thread; `done` may come later.
    virtual void show_message(const MessageDialogOptions& options, std::function<void(std::string)> done) = 0;
    // Lets the user choose files or folders; `done` gets the paths, or nothing when cancelled.
    virtual void choose_paths(const FileDialogOptions& options, std::function<void(ChosenPaths)> done) = 0;
};

class OpenerHost {
  public:
    virtual ~OpenerHost() = default;
    // Hands an address to the desktop's default handler.
    virtual void open_url(const std::string& url, std::function<void(Status)> done) = 0;
    virtual void open_path(const std::filesystem::path& path, std::function<void(Status)> done) = 0;
    // Shows the items selected in the file manager, else opens their folder.
    virtual void reveal_items(const std::vector<std::filesystem::path>& paths, std::function<void(Status)> done) = 0;
};

}  // namespace fw
