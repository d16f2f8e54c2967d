/// \file
/// Waiting for OBS: a request repeated while obs-websocket answers "not ready" (207), the start of an output
/// with restarts on a doubling interval, and the checks of the camera extension and the replay buffer.
/// Main thread only; the waits keep no state between calls.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/obs/OBSError.h"
#include "app/obs/OBSSession.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::obs {

/// Repeats `request` until `accepts` takes its reply, on code 207 or refusal, until `timeout`.
QCoro::Task<Reply> waitForOutput(platform::Clock& clock, std::chrono::milliseconds timeout,
                                 std::chrono::milliseconds retryDelay, std::function<bool()> isCurrent,
                                 std::function<void()> onWait, std::function<bool(const Json&)> accepts,
                                 std::function<QCoro::Task<Reply>()> request);
/// Polls `status` until "outputActive" is true, calling `start` on a doubling interval.
QCoro::Task<Reply> activateOutput(platform::Clock& clock, std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds retryDelay,
                                  std::chrono::milliseconds restartInterval, std::function<bool()> isCurrent,
                                  std::function<void()> onWait, std::function<void()> onStartAccepted,
                                  std::function<QCoro::Task<Reply>()> status,
                                  std::function<QCoro::Task<Reply>()> start);
/// Whether the kernel's virtual camera module (v4l2loopback) is loaded.
bool cameraExtensionActivated(const std::filesystem::path& modules);
/// Whether the replay buffer is idle by the outcome of "GetReplayBufferStatus".
bool replayBufferIsIdle(const std::optional<Json>& status, const std::optional<OBSError>& error);

}  // namespace vexilo::obs
