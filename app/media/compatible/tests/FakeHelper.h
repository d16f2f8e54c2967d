/// \file
/// The capture helper as tests see it: a shell script installed as `home`/.local/bin/lorvane that records how
/// it was started, writes the status files and audio its scenario names, and quits on the stop file, on
/// SIGTERM or when the test asks, unless the scenario tells it to ignore them. It ends by itself after a
/// minute, so a failed test leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexilo::testing {

class FakeHelper {
  public:
    /// Installs the script (0755) below `home`.
    explicit FakeHelper(const std::filesystem::path& home);

    const std::filesystem::path& program() const { return program_; }
    /// Shell assignments read by the next start: local_status, remote_status (texts written whole),
    /// local_audio (a file copied into local.pcm), ignore_stop=1, ignore_term=1.
    void setScenario(const std::string& assignments) const;
    /// How many times it was started.
    int starts() const;
    /// The arguments of the last start.
    std::vector<std::string> lastArguments() const;
    /// The process id of the last start.
    pid_t lastProcess() const;
    /// Whether the last helper left because of the stop file.
    bool leftOnStopFile() const;
    /// Asks every running helper to quit on its own.
    void quit() const;

  private:
    std::vector<std::vector<std::string>> runs() const;

    std::filesystem::path folder_;
    std::filesystem::path program_;
};

/// Whether process `id` still exists (a zombie counts as gone only once reaped).
bool processExists(pid_t id);

/// Writes `bytes` into the named pipe `file`, which a reader holds open.
void writeToPipe(const std::filesystem::path& file, const std::string& bytes);

/// The one folder in `parent` whose name starts with "Vexilo-Audio-", or nothing.
std::optional<std::filesystem::path> runtimeFolderIn(const std::filesystem::path& parent);

}  // namespace vexilo::testing
