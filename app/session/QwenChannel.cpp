/// \file
/// The channel's life: start, offer, stop, and the three loops (read with reconnection, send, stall
/// watchdog). Connecting and the handshake are in QwenChannelConnect.cpp.
#include "app/session/QwenChannel.h"

#include <utility>

#include "app/session/AudioLevel.h"
#include "app/session/ProviderMessages.h"
#include "app/session/ProviderSocket.h"
#include "vexilo/platform/CrossThread.h"

namespace vexilo::session {
namespace {

using namespace std::chrono_literals;

// The read loop gives up once a broken connection would need a sixth reconnection in a row without
// any text arriving in between: attempt 6 is greater than 5, so it reports kGaveUp and ends.
constexpr int kMaximumAttempts = 5;
// With five attempts the pauses add up to 2 + 4 + 6 + 8 + 10 = 30 s of waiting before the loop
// gives up.
constexpr std::chrono::milliseconds kReconnectStep = 2s;  // attempt n pauses n times this
constexpr std::chrono::milliseconds kWatchdogTick = 1s;
// Bounds a whole stop: if the sender drain, the finish request and the wait for "session.finished"
// together take longer than 1.5 s, stop's guard closes the socket with 1001.
constexpr std::chrono::milliseconds kStopGuard = 1500ms;
// Bounds stop's wait for "session.finished": finishDeadline sleeps this long once, then marks the
// wait expired and wakes it.
constexpr std::chrono::milliseconds kFinishWait = 1s;  // twenty checks 50 ms apart

// Status texts handed to the status callback: the read loop uses the first after a successful
// reconnection and the second when it gives up; the watchdog uses the third before it forces a
// reconnection.
constexpr char kRecovered[] = "同译连接已恢复";
constexpr char kGaveUp[] = "连接中断，请停止后重新开始";
constexpr char kStalled[] = "检测到持续音频但没有文字，正在尝试恢复连接；请检查输入音量";

// Status text for one reconnection, numbered against the maximum; attempt 2, for example, ends in
// "（2/5）".
std::string reconnecting(int attempt) {
    return "网络中断，正在重连（" + std::to_string(attempt) + "/" + std::to_string(kMaximumAttempts) + "）";
}

}  // namespace

// The constructor is private, so a channel only ever exists inside a shared_ptr; start(), stop()
// and the loops depend on this because they call shared_from_this().
std::shared_ptr<QwenChannel> QwenChannel::make(account::ProviderCredentials credentials, std::string target,
                                               bool speech, bool cloneVoice,
                                               std::optional<std::string> presetVoice, EventCallback event,
                                               AudioCallback audio, StatusCallback status,
                                               ProviderEndpoint endpoint, platform::Clock& clock,
                                               QThread& thread) {
    return std::shared_ptr<QwenChannel>(new QwenChannel(
        std::move(credentials), std::move(target), speech, cloneVoice, std::move(presetVoice),
        std::move(event), std::move(audio), std::move(status), std::move(endpoint), clock, thread));
}

QwenChannel::QwenChannel(account::ProviderCredentials credentials, std::string target, bool speech,
                         bool cloneVoice, std::optional<std::string> presetVoice, EventCallback event,
                         AudioCallback audio, StatusCallback status, ProviderEndpoint endpoint,
                         platform::Clock& clock, QThread& thread)
    : credentials_(std::move(credentials)),
      target_(std::move(target)),
      speech_(speech),
      cloneVoice_(cloneVoice),
      presetVoice_(std::move(presetVoice)),
      event_(std::move(event)),
      audio_(std::move(audio)),
      status_(std::move(status)),
      endpoint_(std::move(endpoint)),
      clock_(clock),
      // Deleted on its own thread: the last reference may go on any thread.
      context_(new QObject(), [](QObject* context) { context->deleteLater(); }) {
    // callOn and the queued wake in offer() both target context_, so moving it to `thread` is what
    // puts startHere, stopHere and all three loops on the channel's thread.
    context_->moveToThread(&thread);
}

QwenChannel::~QwenChannel() = default;

QCoro::Task<Expected<void, SessionError>> QwenChannel::start() {
    // Arguments are made before the await: GCC 12 destroys temporaries of an awaited call twice.
    auto self = shared_from_this();
    // The lambda holds `self`, so the channel stays alive until startHere has finished, even if
    // the caller drops its reference in the meantime.
    auto starting = platform::callOn(*context_, [self] { return self->startHere(); });
    auto started = co_await std::move(starting);
    // An empty result means startHere never produced a result on the channel's thread; this is
    // reported as cancelled.
    if (!started) {
        co_return Unexpected(SessionError::cancelled());
    }
    co_return Expected<void, SessionError>(std::move(*started));
}

// Same hop as start(); stopHere's bool result carries nothing and is dropped.
QCoro::Task<> QwenChannel::stop() {
    auto self = shared_from_this();
    auto stopping = platform::callOn(*context_, [self] { return self->stopHere(); });
    co_await std::move(stopping);
}

void QwenChannel::offer(QByteArray pcm) {
    // The level is computed before taking the lock because it reads only the buffer.
    const AudioLevel level = AudioLevel::of(pcm);
    bool wake = false;
    {
        const std::lock_guard lock(state_);
        // A buffer that is dropped here is not seen by the stall policy either, so the stall
        // policy observes exactly the audio that is queued.
        if (!accepting_ || !AudioSendQueue::fits(pcm.size())) {
            return;
        }
        stall_.observe(level.peak, level.rms, uptime());
        pending_.push(std::move(pcm));
        // A send loop at work finds this chunk by itself; only a parked one is woken, once.
        wake = std::exchange(senderParked_, false);
    }
    // senderWaiter_ is touched only on the channel's thread, so the wake is posted there rather
    // than run on the caller's thread.
    if (wake) {
        QMetaObject::invokeMethod(
            context_.get(),
            [weak = weak_from_this()] {
                // The weak reference keeps the queued call from extending the channel's life; if
                // the channel is already gone, the wake does nothing.
                if (const auto self = weak.lock()) {
                    self->wakeSender();
                }
            },
            Qt::QueuedConnection);
    }
}

// Runs on the channel's thread. A stop that has already begun wins over a new start, and a failed
// connect returns before anything starts accepting audio.
QCoro::Task<Expected<void, SessionError>> QwenChannel::startHere() {
    if (stopping()) {
        co_return Unexpected(SessionError::cancelled());
    }
    auto connected = co_await connect();
    if (!connected) {
        co_return connected;
    }
    {
        const std::lock_guard lock(state_);
        // Audio is accepted before the loops exist, so the send loop finds both accepting_ and
        // socket_ on its first pass.
        accepting_ = true;
    }
    auto self = shared_from_this();
    // Each loop gets its own flag, so stopHere can end them one at a time and in its own order.
    auto readFlag = std::make_shared<platform::StopFlag>();
    auto sendFlag = std::make_shared<platform::StopFlag>();
    auto watchFlag = std::make_shared<platform::StopFlag>();
    reader_.emplace(Loop{readFlag, readLoop(self, readFlag)});
    sender_.emplace(Loop{sendFlag, sendLoop(self, sendFlag)});
    watchdog_.emplace(Loop{watchFlag, watchStall(self, watchFlag)});
    co_return Expected<void, SessionError>();
}

// The steps run in a fixed order. The watchdog goes first so it cannot close the socket during the
// finish. stopping_ is set under the lock so connect and the read loop see it. The sender is
// drained so no audio follows "session.finish". The reader is cancelled last, after the close, so
// it can still deliver "session.finished".
QCoro::Task<bool> QwenChannel::stopHere() {
    // A later stop returns when the first has ended.
    if (stop_ != StopProgress::NotBegun) {
        // Later stops park until the first one reaches Done; the loop re-checks after every wake.
        while (stop_ != StopProgress::Done) {
            co_await AwaitStopped{stopWaiters_};
        }
        co_return true;
    }
    // Running is set before the first await, so a stop that arrives during this one takes the
    // waiting branch above.
    stop_ = StopProgress::Running;
    cancel(watchdog_);
    std::shared_ptr<ProviderSocket> socket;
    {
        const std::lock_guard lock(state_);
        stopping_ = true;
        accepting_ = false;
        pending_.clear();
        socket = socket_;
    }
    const auto guard = std::make_shared<platform::StopFlag>();
    if (socket) {
        // The guard task is not awaited: it sleeps alongside the rest of the stop and closes the
        // socket only if `guard` is still not stopped after 1.5 s.
        closeAfter(clock_, kStopGuard, socket, guard);
    }
    if (auto sender = std::exchange(sender_, std::nullopt)) {
        sender->flag->stop();
        // Resumes a parked sender so that it sees its flag and ends. Awaiting its task then
        // ensures no audio send is still in flight.
        wakeSender();
        co_await std::move(sender->task);
    }
    if (socket) {
        auto sending = socket->send(ProviderMessages::sessionFinish());
        const auto sent = co_await std::move(sending);
        // Only a running read loop can see "session.finished", and only on a socket that took the
        // request.
        if (sent && reader_) {
            co_await waitForFinished();
        }
        // The close happens whether or not "session.finished" arrived or the deadline expired.
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
    // The socket is already closed, so the reader's pending receive fails at once; the loop then
    // sees its stopped flag and ends.
    cancel(reader_);
    {
        const std::lock_guard lock(state_);
        socket_.reset();
    }
    // Stopping the guard ends its sleep early, and the guard then skips its own close.
    guard->stop();
    stop_ = StopProgress::Done;
    // The list is swapped out before resuming, so each waiter is resumed only once; each one then
    // finds stop_ at Done and returns.
    for (const auto waiter : std::exchange(stopWaiters_, {})) {
        waiter.resume();
    }
    co_return true;
}

// Holds the socket only weakly, so a pending timer never keeps a dropped socket alive; a socket
// that is already gone is simply not closed.
QCoro::Task<> QwenChannel::closeAfter(platform::Clock& clock, std::chrono::milliseconds delay,
                                      std::weak_ptr<ProviderSocket> socket,
                                      std::shared_ptr<platform::StopFlag> flag) {
    auto pause = clock.sleepUnlessStopped(delay, flag);
    co_await std::move(pause);
    const auto open = socket.lock();
    if (open && !flag->stopped()) {
        open->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
}

// A separate deadline task sets `expired` after kFinishWait and wakes this wait. Both `expired`
// and the deadline's flag are shared_ptrs because that task can outlive this frame.
QCoro::Task<> QwenChannel::waitForFinished() {
    const auto deadline = std::make_shared<platform::StopFlag>();
    const auto expired = std::make_shared<bool>(false);
    finishDeadline(clock_, weak_from_this(), deadline, expired);
    while (!*expired) {
        {
            const std::lock_guard lock(state_);
            if (finished_) {
                break;
            }
        }
        // Either the read loop, after setting finished_, or the deadline resumes this through
        // finishWaiter_; the loop then re-checks both conditions.
        co_await Park{finishWaiter_};
    }
    // Stopping the deadline ends its sleep, so it neither sets `expired` nor wakes a later waiter.
    deadline->stop();
}

QCoro::Task<> QwenChannel::finishDeadline(platform::Clock& clock, std::weak_ptr<QwenChannel> channel,
                                          std::shared_ptr<platform::StopFlag> flag,
                                          std::shared_ptr<bool> expired) {
    auto pause = clock.sleepUnlessStopped(kFinishWait, flag);
    co_await std::move(pause);
    // A stopped flag means "session.finished" came first and the wait has already returned.
    if (flag->stopped()) {
        co_return;
    }
    *expired = true;
    if (const auto self = channel.lock()) {
        self->wakeFinishWaiter();
    }
}

// Reads from whichever socket is current and, when the connection breaks, drives reconnection
// itself. For example, a break with attempts at 0 pauses 2 s and reconnects; a second break with
// no text in between pauses 4 s; text arriving resets the count to 0.
QCoro::Task<> QwenChannel::readLoop(std::shared_ptr<QwenChannel> self,
                                    std::shared_ptr<platform::StopFlag> flag) {
    int attempts = 0;  // reconnections since the last text
    while (!flag->stopped()) {
        const auto socket = self->currentSocket();
        // A null socket means stopHere has already reset it.
        if (!socket) {
            co_return;
        }
        const auto message = co_await socket->receive();
        if (flag->stopped()) {
            co_return;
        }
        if (message) {
            const std::string type = ProviderMessages::type(*message);
            // After "session.finished" nothing more is read; the loop records the finish, wakes
            // stop's wait and ends.
            if (type == "session.finished") {
                {
                    const std::lock_guard lock(self->state_);
                    self->finished_ = true;
                }
                self->wakeFinishWaiter();
                co_return;
            }
            if (type != "error") {
                // Only text counts as progress, both for the stall policy and for resetting the
                // reconnection count.
                if (ProviderMessages::isText(type)) {
                    const std::lock_guard lock(self->state_);
                    self->stall_.receivedText(self->uptime());
                    attempts = 0;
                }
                self->dispatch(type, *message);
                continue;
            }
        }
        // A broken connection: a failed receive, an unreadable message or the provider's "error".
        {
            const std::lock_guard lock(self->state_);
            if (!self->accepting_) {
                co_return;  // a stop (or a connection never accepted): end without a word
            }
            self->accepting_ = false;
            self->pending_.clear();
        }
        // connect does not close the previous socket, so it is closed here before any new one is
        // made.
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        const int attempt = attempts + 1;
        if (attempt > kMaximumAttempts) {
            self->report(kGaveUp);
            co_return;
        }
        self->report(reconnecting(attempt));
        auto pause = self->clock_.sleepUnlessStopped(kReconnectStep * attempt, flag);
        co_await std::move(pause);
        if (flag->stopped() || self->stopping()) {
            co_return;
        }
        // connect replaces socket_, and it does so even when the handshake later fails.
        const auto connected = co_await self->connect();
        if (flag->stopped() || self->stopping()) {
            co_return;
        }
        {
            const std::lock_guard lock(self->state_);
            // Accepting is turned back on even after a failed connect. The next receive on the
            // current socket then fails and returns here, so accepting_ is still true and the
            // failure is counted as the next attempt instead of ending the loop quietly.
            self->accepting_ = true;
        }
        if (connected) {
            self->report(kRecovered);
        }
        attempts = attempt;
    }
}

void QwenChannel::dispatch(const std::string& type, const nlohmann::json& message) {
    // A delta whose audio cannot be decoded falls through and is forwarded as an ordinary event.
    if (type == "response.audio.delta") {
        if (auto audio = ProviderMessages::audioDelta(message)) {
            if (audio_) {
                audio_(*audio);
            }
            return;
        }
    }
    if (event_) {
        event_(message);
    }
}

// Sends queued chunks one at a time, oldest first, to the socket that was current when each chunk
// was taken; it parks when the queue is empty or the channel is not accepting audio.
QCoro::Task<> QwenChannel::sendLoop(std::shared_ptr<QwenChannel> self,
                                    std::shared_ptr<platform::StopFlag> flag) {
    while (!flag->stopped()) {
        std::optional<QByteArray> chunk;
        std::shared_ptr<ProviderSocket> socket;
        {
            const std::lock_guard lock(self->state_);
            if (self->accepting_ && self->socket_) {
                chunk = self->pending_.takeOldest();
                socket = self->socket_;
            }
            // The flag is set under the same lock as the empty take, so an offer that follows
            // always sees it and posts a wake; that wake runs on this thread only after Park has
            // stored the handle.
            self->senderParked_ = !chunk;
        }
        if (!chunk) {
            co_await Park{self->senderWaiter_};
            continue;
        }
        if (flag->stopped()) {
            co_return;
        }
        {
            const std::lock_guard lock(self->state_);
            if (!self->accepting_) {
                continue;  // a stop or a broken connection came between: the chunk is dropped
            }
        }
        // A failed send loses the chunk; the read loop notices the broken connection.
        auto sending = socket->send(ProviderMessages::audioAppend(*chunk));
        // The send is awaited before the next chunk is taken, which keeps chunks in order and the
        // socket's backlog small.
        [[maybe_unused]] const auto sent = co_await std::move(sending);
    }
}

// Once per tick, asks the stall policy whether recovery is needed. Closing the socket makes the
// read loop's receive fail, so recovery takes the ordinary reconnection path and counts as an
// attempt.
QCoro::Task<> QwenChannel::watchStall(std::shared_ptr<QwenChannel> self,
                                      std::shared_ptr<platform::StopFlag> flag) {
    while (!flag->stopped()) {
        auto pause = self->clock_.sleepUnlessStopped(kWatchdogTick, flag);
        co_await std::move(pause);
        if (flag->stopped()) {
            co_return;
        }
        std::shared_ptr<ProviderSocket> socket;
        {
            const std::lock_guard lock(self->state_);
            if (self->accepting_ && self->stall_.needsRecovery(self->uptime())) {
                socket = self->socket_;
            }
        }
        if (socket) {
            self->report(kStalled);
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        }
    }
}

void QwenChannel::report(const std::string& status) const {
    if (status_) {
        status_(status);
    }
}

std::shared_ptr<ProviderSocket> QwenChannel::currentSocket() {
    const std::lock_guard lock(state_);
    return socket_;
}

bool QwenChannel::stopping() {
    const std::lock_guard lock(state_);
    return stopping_;
}

ModelStallPolicy::Seconds QwenChannel::uptime() const {
    return std::chrono::duration_cast<ModelStallPolicy::Seconds>(clock_.uptime());
}

// The slot is cleared before the resume, so a coroutine that parks again during the resume stores
// its new handle and is not resumed twice.
void QwenChannel::wakeSender() {
    if (const auto waiter = std::exchange(senderWaiter_, nullptr)) {
        waiter.resume();
    }
}

void QwenChannel::wakeFinishWaiter() {
    if (const auto waiter = std::exchange(finishWaiter_, nullptr)) {
        waiter.resume();
    }
}

void QwenChannel::cancel(std::optional<Loop>& loop) {
    // Reset first: stopping may resume the loop, which then ends.
    if (auto stopped = std::exchange(loop, std::nullopt)) {
        stopped->flag->stop();
    }
}

}  // namespace vexilo::session
