// A ComfyUI server for voice design: "/prompt" queues a job, "/history/{id}" reports it, "/view" serves
// the files it produced.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>

#include "support/loopback_server.h"

namespace fakes {

class FakeComfyUI {
  public:
    explicit FakeComfyUI(std::string prompt_id = "prompt-1");

    // The history entry of the queued job, reported once `polls_before_entry` history requests have
    // answered without it.
    void set_entry(nlohmann::json entry, int polls_before_entry = 0);
    // A file served by "/view?filename=NAME".
    void add_file(const std::string& name, std::string bytes);

    std::string base_url() const { return server_.base_url(); }
    const std::string& prompt_id() const { return prompt_id_; }
    test_support::LoopbackServer& server() { return server_; }

  private:
    std::string prompt_id_;
    mutable std::mutex mutex_;
    nlohmann::json entry_;
    int polls_before_entry_ = 0;
    int polls_ = 0;
    std::map<std::string, std::string> files_;
    test_support::LoopbackServer server_;
};

// A finished entry whose output node "8" lists one audio file.
nlohmann::json finished_entry_with_audio(const std::string& filename, const std::string& subfolder = "",
                                         const std::string& type = "output");

}  // namespace fakes
