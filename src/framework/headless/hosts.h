// The dialog and opener hosts of the headless back end: dialogs answer from a script that tests set
// (else the accepting button and "cancelled"), and the opener records what it was asked to open.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "framework/hosts.h"

namespace fw::headless {

class ScriptedDialogs : public DialogHost {
  public:
    void show_message(const MessageDialogOptions& options, std::function<void(std::string)> done) override;
    void choose_paths(const FileDialogOptions& options, std::function<void(ChosenPaths)> done) override;

    // The next message dialog answers with this button label.
    void answer_message(std::string button);
    // The next file dialog answers with these paths (nothing: cancelled).
    void answer_paths(ChosenPaths paths);
    std::vector<MessageDialogOptions> messages() const;
    std::vector<FileDialogOptions> file_dialogs() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> message_answers_;
    std::deque<ChosenPaths> path_answers_;
    std::vector<MessageDialogOptions> messages_;
    std::vector<FileDialogOptions> file_dialogs_;
};

struct OpenerCall {
    std::string kind;  // "open_url", "open_path", "reveal_items"
    std::vector<std::string> targets;
};

class RecordingOpener : public OpenerHost {
  public:
    void open_url(const std::string& url, std::function<void(Status)> done) override;
    void open_path(const std::filesystem::path& path, std::function<void(Status)> done) override;
    void reveal_items(const std::vector<std::filesystem::path>& paths, std::function<void(Status)> done) override;
    std::vector<OpenerCall> calls() const;
    // Every later call is recorded and then refused with `reason`, as a desktop without a handler does
    // (nullopt: answered again).
    void refuse_with(std::optional<std::string> reason);

  private:
    Status record(OpenerCall call);

    mutable std::mutex mutex_;
    std::vector<OpenerCall> calls_;
    std::optional<std::string> refusal_;
};

}  // namespace fw::headless
