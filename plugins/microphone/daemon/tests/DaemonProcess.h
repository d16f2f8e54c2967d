/// \file
/// A vexilo-microphone started by a test with its own runtime and configuration folders, its diagnostic
/// output in a file, and ended by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vexilo::microphone::testing {

class DaemonProcess {
  public:
    /// Starts the daemon with these variables set (an empty value unsets one) over the test's environment.
    explicit DaemonProcess(const std::map<std::string, std::string>& environment);
    /// Kills it if it still runs.
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    /// Waits until its output holds `text`; false at the deadline.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    std::string output() const;
    /// Sends `signal` and waits for the exit; the exit status, or none when it did not exit in time.
    std::optional<int> stop(int signal, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    /// Waits for an exit it makes on its own.
    std::optional<int> waitForExit(std::chrono::milliseconds deadline = std::chrono::seconds(10));

  private:
    std::filesystem::path outputFile_;
    pid_t pid_ = -1;
};

/// Runs a shell command and returns what it printed.
std::string commandOutput(const std::string& command);

}  // namespace vexilo::microphone::testing
