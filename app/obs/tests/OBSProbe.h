/// \file
/// The commands of vexilo-obs-probe, the OBS controller driven by hand on the system clock. Each prints
/// JSON lines on standard output and ends the application's event loop with its exit status.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/obs/OBSBackend.h"

namespace vexilo::obs::probe {

/// Prints one JSON line and flushes it, so a reading process sees it at once.
void printLine(const nlohmann::json& line);

/// The caption scene on standard input: its layout and text settings, or {"error": …}. Returns the status.
int layout();

struct RequestArguments {
    int port = 0;
    std::string password;
    std::string requestType;
    nlohmann::json requestData = nlohmann::json::object();
};
/// One connection of `session`, one request: prints the response data, or the failure text on standard
/// error with status 1. The session outlives the event loop, as its socket's signals are what finish this.
void request(OBSSession& session, RequestArguments arguments);

struct VideoArguments {
    std::optional<std::string> cameraID;
    /// OBS is counted as running, visible and not launched: no process is started, hidden or quit.
    bool noProcess = false;
};
/// Prepares the video output, printing {"status": …} lines and then {"ok": true} or {"error": …}; then
/// each standard input line is a caption scene, and the end of input stops the output.
class VideoProbe {
  public:
    explicit VideoProbe(VideoArguments arguments);
    ~VideoProbe();
    VideoProbe(const VideoProbe&) = delete;
    VideoProbe& operator=(const VideoProbe&) = delete;

    /// Runs on the event loop, which ends with status 1 when the preparation fails, else 0 once stopped.
    void start();

  private:
    QCoro::Task<> prepare();
    QCoro::Task<> stop();
    /// On its own thread: hands each line to the main thread, then the end of input.
    void readLines();

    std::optional<std::string> cameraID_;
    /// Null for this machine's OBS processes.
    std::unique_ptr<OBSProcesses> processes_;
    OBSBackend backend_;
    std::thread reader_;
};

}  // namespace vexilo::obs::probe
