/// \file
/// One realtime translation session with the provider for one speaker, over one WebSocket at a time: it
/// configures the session, streams the speaker's 16 kHz audio up, hands events, translated audio and status
/// texts to its callbacks, reconnects on its own, recovers stalls and closes the session cleanly on stop.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QThread>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "account/client/ProviderCredentials.h"
#include "app/session/AudioSendQueue.h"
#include "app/session/ModelStallPolicy.h"
#include "app/session/ProviderChannel.h"
#include "app/session/ProviderEndpoint.h"
#include "app/session/SessionError.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

class ProviderSocket;

/// Shared and reference-counted. Its socket, loops and callbacks live on one thread (`thread`, the
/// process's network thread; the test's own thread in tests); start() and stop() may be awaited from any
/// thread with a Qt event loop, offer() called from any thread. The credentials' renew hook runs on the
/// application's main thread. A stopped channel is not started again.
class QwenChannel final : public ProviderChannel, public std::enable_shared_from_this<QwenChannel> {
  public:
    /// A forwarded provider event, exactly as decoded.
    using EventCallback = std::function<void(const nlohmann::json& event)>;
    /// Decoded translated speech, 24 kHz 16-bit mono as the provider sends it.
    using AudioCallback = std::function<void(const QByteArray& audio)>;
    using StatusCallback = std::function<void(const std::string& status)>;

    /// `clock` and `thread` outlive the channel; `clock` is used on `thread` only.
    static std::shared_ptr<QwenChannel> make(account::ProviderCredentials credentials, std::string target,
                                             bool speech, bool cloneVoice,
                                             std::optional<std::string> presetVoice, EventCallback event,
                                             AudioCallback audio, StatusCallback status,
                                             ProviderEndpoint endpoint, platform::Clock& clock,
                                             QThread& thread);
    ~QwenChannel() override;
    QwenChannel(const QwenChannel&) = delete;
    QwenChannel& operator=(const QwenChannel&) = delete;

    /// Connects and configures the provider session, then accepts audio and starts the read loop, the send
    /// loop and the stall watchdog. Fails with the connection's error, or as cancelled when stop() begins
    /// first.
    QCoro::Task<Expected<void, SessionError>> start() override;
    /// Queues one buffer of 16 kHz 16-bit little-endian mono PCM for sending, or drops it while the channel
    /// does not accept audio or when it is longer than 64,000 bytes. Never waits for the network.
    void offer(QByteArray pcm) override;
    /// Ends the provider session ("session.finish", up to about a second for "session.finished") and every
    /// loop. Safe more than once and after a failed start.
    QCoro::Task<> stop() override;

  private:
    /// A loop's task and its stop flag, which the loop checks after every await and which ends its pauses.
    struct Loop {
        std::shared_ptr<platform::StopFlag> flag;
        QCoro::Task<> task;
    };

    QwenChannel(account::ProviderCredentials credentials, std::string target, bool speech, bool cloneVoice,
                std::optional<std::string> presetVoice, EventCallback event, AudioCallback audio,
                StatusCallback status, ProviderEndpoint endpoint, platform::Clock& clock, QThread& thread);

    QCoro::Task<Expected<void, SessionError>> startHere();
    QCoro::Task<bool> stopHere();
    QCoro::Task<Expected<void, SessionError>> connect();
    QCoro::Task<Expected<account::ProviderCredentials, SessionError>> currentCredentials();
    QCoro::Task<Expected<void, SessionError>> handshake(std::shared_ptr<ProviderSocket> socket);
    /// Closes `socket` with 1001 after `delay` unless `flag` stops first: the handshake timer and stop's
    /// guard.
    static QCoro::Task<> closeAfter(platform::Clock& clock, std::chrono::milliseconds delay,
                                    std::weak_ptr<ProviderSocket> socket,
                                    std::shared_ptr<platform::StopFlag> flag);
    static QCoro::Task<> finishDeadline(platform::Clock& clock, std::weak_ptr<QwenChannel> channel,
                                        std::shared_ptr<platform::StopFlag> flag,
                                        std::shared_ptr<bool> expired);
    QCoro::Task<> waitForFinished();
    static QCoro::Task<> readLoop(std::shared_ptr<QwenChannel> self,
                                  std::shared_ptr<platform::StopFlag> token);
    static QCoro::Task<> sendLoop(std::shared_ptr<QwenChannel> self,
                                  std::shared_ptr<platform::StopFlag> token);
    static QCoro::Task<> watchStall(std::shared_ptr<QwenChannel> self,
                                    std::shared_ptr<platform::StopFlag> token);
    /// Hands one message of the running session to the audio or the event callback.
    void dispatch(const std::string& type, const nlohmann::json& message);
    void report(const std::string& status) const;

    std::shared_ptr<ProviderSocket> currentSocket();
    bool stopping();
    ModelStallPolicy::Seconds uptime() const;
    /// Resumes the send loop when it waits for audio (on the channel's thread).
    void wakeSender();
    /// Resumes stop's wait for "session.finished" (on the channel's thread).
    void wakeFinishWaiter();
    static void cancel(std::optional<Loop>& loop);

    struct Park {
        std::coroutine_handle<>& slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { slot = waiter; }
        void await_resume() const noexcept {}
    };
    /// Suspends until the first stop has ended.
    struct AwaitStopped {
        std::vector<std::coroutine_handle<>>& waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    // Fixed when the channel is made.
    const account::ProviderCredentials credentials_;
    const std::string target_;
    const bool speech_;
    const bool cloneVoice_;
    const std::optional<std::string> presetVoice_;
    const EventCallback event_;
    const AudioCallback audio_;
    const StatusCallback status_;
    const ProviderEndpoint endpoint_;
    platform::Clock& clock_;
    std::unique_ptr<QObject, void (*)(QObject*)> context_;  // lives on the channel's thread

    // Guarded by state_.
    std::mutex state_;
    AudioSendQueue pending_;
    bool accepting_ = false;
    /// The send loop waits for a chunk; the next offer wakes it.
    bool senderParked_ = false;
    bool finished_ = false;
    bool stopping_ = false;
    std::shared_ptr<ProviderSocket> socket_;
    ModelStallPolicy stall_;

    // Touched only on the channel's thread.
    std::optional<Loop> reader_;
    std::optional<Loop> sender_;
    std::optional<Loop> watchdog_;
    std::coroutine_handle<> senderWaiter_;
    std::coroutine_handle<> finishWaiter_;
    enum class StopProgress { NotBegun, Running, Done };
    StopProgress stop_ = StopProgress::NotBegun;
    std::vector<std::coroutine_handle<>> stopWaiters_;  // later stops waiting for the first
};

}  // namespace vexilo::session
