/// \file
/// The launched capture helper: a child of ours started without a shell or a PATH search, in a process group
/// of its own so that ending it also ends whatever it started. Used by one owner at a time.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vexilo/platform/Expected.h"

namespace vexilo::media {

class HelperProcess {
  public:
    /// Starts `program` with `arguments`; fails with the spawn's errno value (ENOENT also for a script whose
    /// interpreter is missing).
    static Expected<std::unique_ptr<HelperProcess>, int> launch(const std::filesystem::path& program,
                                                                const std::vector<std::string>& arguments);
    /// A helper still running is killed and reaped, so none outlives its owner with the microphone.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t id() const { return id_; }
    /// Whether it has exited; an exited helper is reaped here.
    bool hasTerminated();
    /// Asks it to quit (SIGTERM).
    void terminate();
    /// Ends it at once (SIGKILL) and reaps it.
    void kill();

  private:
    explicit HelperProcess(pid_t id) : id_(id) {}
    void signal(int number);

    pid_t id_;
    bool reaped_ = false;
};

}  // namespace vexilo::media
