/// \file
/// Waiting for OBS: requests repeated while obs-websocket answers "not ready" (207), the generic wait, the
/// virtual camera's start with restarts on a doubling interval, and the replay buffer's idleness.
#include <algorithm>
#include <cmath>

#include "app/obs/JsonMembers.h"
#include "app/obs/OBSBackend.h"
#include "app/obs/OBSConstants.h"
#include "vexilo/platform/PollUntil.h"

namespace vexilo::obs {
namespace {

constexpr int kNotReady = 207;
constexpr int kInvalidResourceState = 604;
constexpr int kRestartExponentCap = 8;
constexpr char kWaitingStatus[] = "OBS 正在初始化虚拟摄像头，自动等待中…";

OBSError readinessTimeout() {
    return OBSFailure{"OBS 虚拟摄像头初始化超时；请检查 OBS 摄像头扩展是否已启用，然后重试。", std::nullopt,
                      kNotReady};
}

bool notReady(const OBSError& error) {
    return error.code() == kNotReady;
}

}  // namespace

QCoro::Task<Reply> OBSBackend::outputReadyRequest(std::string requestType, std::uint64_t operation) {
    const auto deadline = clock_.uptime() + kReadyTimeout;
    auto polling = platform::pollUntil(clock_, deadline, kPollInterval,
                                       [&](int attempt) -> QCoro::Task<std::optional<Reply>> {
                                           if (!isCurrent(operation)) {
                                               co_return Unexpected(OBSCancellation{});
                                           }
                                           Reply reply = co_await session_.request(requestType);
                                           if (reply) {
                                               if (!isCurrent(operation)) {
                                                   co_return Unexpected(OBSCancellation{});
                                               }
                                               co_return reply;
                                           }
                                           if (!notReady(reply.error())) {
                                               co_return reply;
                                           }
                                           if (attempt == 1 && clock_.uptime() < deadline) {
                                               report(kWaitingStatus);
                                           }
                                           co_return std::nullopt;
                                       });
    auto answered = co_await std::move(polling);
    co_return answered ? std::move(*answered) : Reply(Unexpected(readinessTimeout()));
}

QCoro::Task<Reply> OBSBackend::waitForOutput(platform::Clock& clock, std::chrono::milliseconds timeout,
                                             std::chrono::milliseconds retryDelay,
                                             std::function<bool()> isCurrent, std::function<void()> onWait,
                                             std::function<bool(const Json&)> accepts,
                                             std::function<QCoro::Task<Reply>()> request) {
    const auto deadline = clock.uptime() + timeout;
    auto polling = platform::pollUntil(clock, deadline, retryDelay,
                                       [&](int attempt) -> QCoro::Task<std::optional<Reply>> {
                                           if (!isCurrent()) {
                                               co_return Unexpected(OBSCancellation{});
                                           }
                                           Reply reply = co_await request();
                                           if (reply) {
                                               if (!isCurrent()) {
                                                   co_return Unexpected(OBSCancellation{});
                                               }
                                               if (accepts(*reply)) {
                                                   co_return reply;
                                               }
                                           } else if (!notReady(reply.error())) {
                                               co_return reply;
                                           }
                                           if (attempt == 1 && clock.uptime() < deadline) {
                                               onWait();
                                           }
                                           co_return std::nullopt;
                                       });
    auto answered = co_await std::move(polling);
    co_return answered ? std::move(*answered) : Reply(Unexpected(readinessTimeout()));
}

QCoro::Task<Reply> OBSBackend::activateOutput(platform::Clock& clock, std::chrono::milliseconds timeout,
                                              std::chrono::milliseconds retryDelay,
                                              std::chrono::milliseconds restartInterval,
                                              std::function<bool()> isCurrent, std::function<void()> onWait,
                                              std::function<void()> onStartAccepted,
                                              std::function<QCoro::Task<Reply>()> status,
                                              std::function<QCoro::Task<Reply>()> start) {
    auto nextStart = clock.uptime();
    const auto deadline = nextStart + timeout;
    int starts = 0;
    auto polling = platform::pollUntil(
        clock, deadline, retryDelay, [&](int attempt) -> QCoro::Task<std::optional<Reply>> {
            if (!isCurrent()) {
                co_return Unexpected(OBSCancellation{});
            }
            Reply reply = co_await status();
            if (reply) {
                if (!isCurrent()) {
                    co_return Unexpected(OBSCancellation{});
                }
                const auto active = booleanMember(*reply, "outputActive");
                if (!active) {
                    co_return Unexpected(failure("OBS 返回的摄像头状态无效。"));
                }
                if (!*active && clock.uptime() >= nextStart) {
                    nextStart =
                        clock.uptime() + restartInterval * (1 << std::min(starts, kRestartExponentCap));
                    ++starts;
                    const Reply started = co_await start();
                    if (started) {
                        onStartAccepted();
                    } else if (!notReady(started.error())) {
                        co_return started;
                    }
                }
                if (!isCurrent()) {
                    co_return Unexpected(OBSCancellation{});
                }
                if (*active) {
                    co_return reply;
                }
            } else if (!notReady(reply.error())) {
                co_return reply;
            }
            if (attempt == 1 && clock.uptime() < deadline) {
                onWait();
            }
            co_return std::nullopt;
        });
    auto answered = co_await std::move(polling);
    co_return answered ? std::move(*answered) : Reply(Unexpected(readinessTimeout()));
}

bool OBSBackend::cameraExtensionActivated(const std::filesystem::path& modules) {
    std::error_code error;
    return std::filesystem::exists(modules / "v4l2loopback", error);
}

bool OBSBackend::replayBufferIsIdle(const std::optional<Json>& status, const std::optional<OBSError>& error) {
    if (error && error->code() == kInvalidResourceState) {
        return true;
    }
    if (!status || status->empty()) {
        return false;
    }
    return booleanMember(*status, "outputActive") == false;
}

}  // namespace vexilo::obs
