/*
 * Imitates a ComfyUI server that knows a single job: queueing always returns the same prompt id,
 * and the job's history entry and files are whatever the test stored beforehand. Handlers and
 * setters share that state under one mutex.
 */
#include "fakes/comfyui/fake_comfyui.h"

#include "core/text.h"

namespace fakes {

FakeComfyUI::FakeComfyUI(std::string prompt_id) : prompt_id_(std::move(prompt_id)) {
    server_.on("POST", "/prompt", test_support::Reply::json(200, {{"prompt_id", prompt_id_}, {"number", 1}}));
    server_.on("GET", "/history/" + prompt_id_, [this](const test_support::RecordedRequest&) {
        std::lock_guard lock(mutex_);
        // Without an entry the poll is not counted. With `polls_before_entry` at 2, two requests
        // get an empty object and the third gets the entry.
        if (entry_.is_null() || polls_++ < polls_before_entry_)
            return test_support::Reply::json(200, nlohmann::json::object());
        return test_support::Reply::json(200, {{prompt_id_, entry_}});
    });
    server_.on("GET", "/view", [this](const test_support::RecordedRequest& request) {
        std::lock_guard lock(mutex_);
        // The name is decoded before the lookup, so files are stored under their plain names. A
        // request without the parameter looks up the empty name.
        auto name = text::percent_decode(request.query_param("filename").value_or(""));
        auto found = files_.find(name);
        if (found == files_.end())
            return test_support::Reply::text(404, "no such file");
        return test_support::Reply::text(200, found->second, "audio/wav");
    });
}

void FakeComfyUI::set_entry(nlohmann::json entry, int polls_before_entry) {
    std::lock_guard lock(mutex_);
    entry_ = std::move(entry);
    polls_before_entry_ = polls_before_entry;
    // Counting starts afresh with each entry, whatever was polled before.
    polls_ = 0;
}

void FakeComfyUI::add_file(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
}

nlohmann::json finished_entry_with_audio(const std::string& filename, const std::string& subfolder,
                                         const std::string& type) {
    // The extra braces around the file make "audio" a list with one object in it, not an object.
    return {{"outputs", {{"8", {{"audio", {{{"filename", filename}, {"subfolder", subfolder}, {"type", type}}}}}}}},
            {"status", {{"status_str", "success"}, {"completed", true}}}};
}

}  // namespace fakes
