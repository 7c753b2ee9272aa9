// Single instance: the first process holds a lock file and listens on a Unix socket; a second process
// hands it its arguments and working folder and ends with exit code 0 before any window exists.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace fw::plugins {

class SingleInstance : public Plugin {
  public:
    using Callback = std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;
    explicit SingleInstance(Callback callback, std::filesystem::path runtime_dir = {});
    ~SingleInstance() override;

    std::string_view name() const override { return "single-instance"; }
    Status initialize(const AppHandle& app) override;

  private:
    Callback callback_;
    std::filesystem::path runtime_dir_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

}  // namespace fw::plugins
