// Single instance: the first process holds a lock file and listens on a Unix socket; a second process
// hands it its arguments and working folder and ends with exit code 0 before any window exists. A tool
// that must not end silently (tarnis-headless, whose input would be lost) refuses instead: it says on
// standard error that the runtime folder is busy and ends with kAnotherInstanceExitCode. The lock and
// socket are in a folder of this account's alone ($XDG_RUNTIME_DIR when it is one, made when missing,
// else a private folder under the account's cache folder), so no other account shares or reaches them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace fw::plugins {

enum class SecondLaunch { HandOver, Refuse };

// The exit code of a refused second launch: another instance of this account runs. Nothing else ends
// with it.
inline constexpr int kAnotherInstanceExitCode = 101;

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
