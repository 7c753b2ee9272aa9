// Single instance: the first process holds a lock file and listens on a Unix socket; a second process
// hands it its arguments and working folder and ends with exit code 0 before any window exists. A tool
// that must not end silently (tarnis-headless, whose input would be lost) refuses instead: its build
// fails with a text saying that the runtime folder is busy.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace fw::plugins {

enum class SecondLaunch { HandOver, Refuse };

class SingleInstance : public Plugin {
  public:
    using Callback = std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;
    explicit SingleInstance(Callback callback, std::filesystem::path runtime_dir = {},
                            SecondLaunch second_launch = SecondLaunch::HandOver);
    ~SingleInstance() override;

    std::string_view name() const override { return "single-instance"; }
    Status initialize(const AppHandle& app) override;

  private:
    Callback callback_;
    std::filesystem::path runtime_dir_;
    SecondLaunch second_launch_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

}  // namespace fw::plugins
