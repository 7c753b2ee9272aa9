// One of the fake programs (build/fake-<name>) running beside a test: started with its standard output
// collected, asked for the address of its first line, and ended with SIGTERM.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/unique_fd.h"

namespace test_support {

class FakeProgram {
  public:
    // Starts build/fake-<name> with the arguments.
    explicit FakeProgram(const std::string& name, std::vector<std::string> args = {});
    ~FakeProgram();
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    // The address from the first line, "listening on http://127.0.0.1:PORT" (empty when none came).
    std::string url();
    // Ends the program and returns everything it printed.
    std::string stop();

  private:
    bool read_some(int timeout_ms);

    pid_t pid_ = -1;
    UniqueFd output_;
    std::string text_;
};

}  // namespace test_support
