/// \file
/// A program started by a test: its stdout read line by line as it comes, its stderr kept, ended by
/// its process id.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::testing {

class ChildProcess {
  public:
    /// Starts `arguments[0]` (a path) with the rest as its arguments.
    explicit ChildProcess(std::vector<std::string> arguments);
    /// Sends SIGKILL if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    /// The next line of stdout, waiting up to `limit`; nothing at its end or when the time is up.
    std::optional<std::string> nextLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Sends SIGTERM and waits for the exit status (128 + signal for a signal).
    int terminate();
    /// Waits for the program to end; its exit status.
    int wait();
    /// Everything it wrote to stderr; a program still running is terminated first, since its stderr would
    /// not end.
    std::string errorOutput();

  private:
    /// One read of stderr into errorText_; closes it at its end.
    void readErrors();

    pid_t pid_ = -1;
    platform::UniqueDescriptor output_;
    platform::UniqueDescriptor errors_;
    std::string pending_;
    std::string errorText_;
    std::optional<int> status_;
};

/// Runs a program to its end: its exit status and stdout lines.
struct Finished {
    int status = -1;
    std::vector<std::string> lines;
    std::string errors;
};
Finished runToEnd(std::vector<std::string> arguments);

}  // namespace vexilo::testing
