/// \file
/// Waiting for OBS: requests repeated while obs-websocket answers "not ready" (207), the generic wait, the
/// virtual camera's start with restarts on a doubling interval, and the replay buffer's idleness.
#include "app/obs/OBSOutputWaits.h"

#include <algorithm>
#include <cmath>

#include "common/Json.h"
#include "vexilo/platform/PollUntil.h"

namespace vexilo::obs {

using common::booleanMember;
namespace {

constexpr int kNotReady = 207;
constexpr int kInvalidResourceState = 604;
// Caps the doubling of the restart interval at 2^8, so restarts are never further apart than 256 ×
// restartInterval.
constexpr int kRestartExponentCap = 8;

OBSError readinessTimeout() {
    // The timeout carries code 207, so notReady() holds for it as for OBS's own not-ready answer.
    return OBSFailure{"OBS 虚拟摄像头初始化超时；请检查 OBS 摄像头扩展是否已启用，然后重试。", std::nullopt,
                      kNotReady};
}

bool notReady(const OBSError& error) {
    // code() is empty for a cancellation or system error, and the comparison is then false.
    return error.code() == kNotReady;
}

/// Repeats `attempt` every `step` until it answers (nothing means OBS is not ready yet) or `timeout` has
/// passed; `onWait` runs once, before the first pause.
QCoro::Task<Reply> untilReady(platform::Clock& clock, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds step, std::function<void()> onWait,
                              std::function<QCoro::Task<std::optional<Reply>>()> attempt) {
    // One deadline, fixed before the first attempt, bounds every attempt and the onWait check.
    const auto deadline = clock.uptime() + timeout;
    const auto waitingOnce = [&](int number) -> QCoro::Task<std::optional<Reply>> {
        auto answered = co_await attempt();
        if (!answered && number == 1 && clock.uptime() < deadline) {
            onWait();
        }
        co_return answered;
    };
    auto polling = platform::pollUntil(clock, deadline, step, waitingOnce);
    auto answered = co_await std::move(polling);
    // An empty result from polling means the deadline passed without an answer, and becomes the
    // readiness timeout.
    co_return answered ? std::move(*answered) : Reply(Unexpected(readinessTimeout()));
}

}  // namespace

QCoro::Task<Reply> waitForOutput(platform::Clock& clock, std::chrono::milliseconds timeout,
                                 std::chrono::milliseconds retryDelay, std::function<bool()> isCurrent,
                                 std::function<void()> onWait, std::function<bool(const Json&)> accepts,
                                 std::function<QCoro::Task<Reply>()> request) {
    // An empty optional means try again; any Reply, success or error, ends the wait at once.
    const auto attempt = [&]() -> QCoro::Task<std::optional<Reply>> {
        if (!isCurrent()) {
            co_return Unexpected(OBSCancellation{});
        }
        Reply reply = co_await request();
        if (reply) {
            // The operation can be replaced while the request is in flight, so currency is checked
            // again before the reply is used.
            if (!isCurrent()) {
                co_return Unexpected(OBSCancellation{});
            }
            if (accepts(*reply)) {
                co_return reply;
            }
        } else if (!notReady(reply.error())) {
            co_return reply;
        }
        co_return std::nullopt;
    };
    auto waiting = untilReady(clock, timeout, retryDelay, onWait, attempt);
    co_return co_await std::move(waiting);
}

QCoro::Task<Reply> activateOutput(platform::Clock& clock, std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds retryDelay,
                                  std::chrono::milliseconds restartInterval, std::function<bool()> isCurrent,
                                  std::function<void()> onWait, std::function<void()> onStartAccepted,
                                  std::function<QCoro::Task<Reply>()> status,
                                  std::function<QCoro::Task<Reply>()> start) {
    // nextStart starts at now, so the first attempt that sees the output inactive calls start at
    // once.
    auto nextStart = clock.uptime();
    int starts = 0;
    const auto attempt = [&]() -> QCoro::Task<std::optional<Reply>> {
        if (!isCurrent()) {
            co_return Unexpected(OBSCancellation{});
        }
        Reply reply = co_await status();
        if (reply) {
            if (!isCurrent()) {
                co_return Unexpected(OBSCancellation{});
            }
            const auto active = booleanMember(*reply, "outputActive");
            // A status without a usable "outputActive" ends the wait with a failure instead of
            // polling on.
            if (!active) {
                co_return Unexpected(failure("OBS 返回的摄像头状态无效。"));
            }
            if (!*active && clock.uptime() >= nextStart) {
                // With restartInterval 1 s: start at t0, next allowed from t0+1 s, then 2 s after
                // that start, then 4 s, doubling up to 256 s.
                nextStart = clock.uptime() + restartInterval * (1 << std::min(starts, kRestartExponentCap));
                ++starts;
                const Reply started = co_await start();
                // onStartAccepted runs for every accepted start, so it can run several times; a
                // 207 refusal is ignored and the next poll past nextStart tries again.
                if (started) {
                    onStartAccepted();
                } else if (!notReady(started.error())) {
                    co_return started;
                }
            }
            if (!isCurrent()) {
                co_return Unexpected(OBSCancellation{});
            }
            // The status reply itself is returned once the output is active, whether or not this
            // wait called start.
            if (*active) {
                co_return reply;
            }
        } else if (!notReady(reply.error())) {
            co_return reply;
        }
        co_return std::nullopt;
    };
    auto waiting = untilReady(clock, timeout, retryDelay, onWait, attempt);
    co_return co_await std::move(waiting);
}

bool cameraExtensionActivated(const std::filesystem::path& modules) {
    std::error_code error;
    // The error_code overload turns an unreadable path into false instead of an exception.
    return std::filesystem::exists(modules / "v4l2loopback", error);
}

bool replayBufferIsIdle(const std::optional<Json>& status, const std::optional<OBSError>& error) {
    // An error with code 604 counts as idle whatever the status says.
    if (error && error->code() == kInvalidResourceState) {
        return true;
    }
    if (!status || status->empty()) {
        return false;
    }
    // Comparing the optional with false is true only when the member exists and is false; a
    // missing member means not idle.
    return booleanMember(*status, "outputActive") == false;
}

}  // namespace vexilo::obs
