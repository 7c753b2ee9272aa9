/*
 * Answers dialogs and opener requests at once, on the calling thread, without a desktop. Each
 * dialog call logs its options and takes the oldest queued answer, so a test must queue answers
 * before the dialog is shown. Opener calls are logged and then get the current refusal, if one is
 * set. Each class guards its state with its own mutex, released before a callback runs.
 */
#include "framework/headless/hosts.h"

namespace fw::headless {

void ScriptedDialogs::show_message(const MessageDialogOptions& options, std::function<void(std::string)> done) {
    std::string answer;
    {
        // The lock's scope ends before `done` runs: the mutex is not recursive, so a callback that
        // shows or scripts another dialog would otherwise deadlock.
        std::lock_guard lock(mutex_);
        messages_.push_back(options);
        if (!message_answers_.empty()) {
            answer = std::move(message_answers_.front());
            message_answers_.pop_front();
        } else {
            // Buttons {"Save", "Cancel"} answer "Save"; an empty list answers "Ok".
            answer = options.buttons.empty() ? "Ok" : options.buttons.front();
        }
    }
    done(std::move(answer));
}

void ScriptedDialogs::choose_paths(const FileDialogOptions& options, std::function<void(ChosenPaths)> done) {
    // Stays nullopt, meaning cancelled, when no answer is queued.
    ChosenPaths answer;
    {
        std::lock_guard lock(mutex_);
        file_dialogs_.push_back(options);
        if (!path_answers_.empty()) {
            answer = std::move(path_answers_.front());
            path_answers_.pop_front();
        }
    }
    done(std::move(answer));
}

void ScriptedDialogs::answer_message(std::string button) {
    std::lock_guard lock(mutex_);
    message_answers_.push_back(std::move(button));
}

void ScriptedDialogs::answer_paths(ChosenPaths paths) {
    std::lock_guard lock(mutex_);
    path_answers_.push_back(std::move(paths));
}

std::vector<MessageDialogOptions> ScriptedDialogs::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<FileDialogOptions> ScriptedDialogs::file_dialogs() const {
    std::lock_guard lock(mutex_);
    return file_dialogs_;
}

void RecordingOpener::open_url(const std::string& url, std::function<void(Status)> done) {
    // record() has released the lock by the time `done` is entered.
    done(record({"open_url", {url}}));
}

void RecordingOpener::open_path(const std::filesystem::path& path, std::function<void(Status)> done) {
    done(record({"open_path", {path.string()}}));
}

void RecordingOpener::reveal_items(const std::vector<std::filesystem::path>& paths, std::function<void(Status)> done) {
    OpenerCall call{"reveal_items", {}};
    for (const auto& path : paths)
        call.targets.push_back(path.string());
    done(record(std::move(call)));
}

void RecordingOpener::refuse_with(std::optional<std::string> reason) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(reason);
}

Status RecordingOpener::record(OpenerCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    // Checked after logging, so refused calls show up in calls() too. The reason is copied, not
    // consumed, and holds until refuse_with() changes it.
    if (refusal_)
        return std::unexpected(*refusal_);
    return {};
}

std::vector<OpenerCall> RecordingOpener::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace fw::headless
