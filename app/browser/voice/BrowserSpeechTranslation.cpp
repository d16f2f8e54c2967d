/// \file
/// The run keeps its connection, its sender and its timers on the network thread; only the credential and its
/// connected hook are the main thread's. A cancellation closes the connection, so whatever the run waits
/// for fails and it ends through its one clean-up.
#include "app/browser/voice/BrowserSpeechTranslation.h"

#include <QNetworkRequest>
#include <QWebSocketProtocol>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/client/PlatformAccount.h"
#include "app/session/ProviderMessages.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/ProviderSocket.h"
#include "app/session/QwenSessionConfiguration.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "vexilo/platform/CrossThread.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browser {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using session::BrowserVoiceFailure;
using session::ProviderMessages;
using session::ProviderSocket;
using session::SessionError;
using Translation = Expected<std::string, BrowserVoiceError>;

// Once 60 s pass without stop, the timer closes the socket, so a connection that is still pending
// fails instead of hanging.
constexpr std::chrono::milliseconds kConnectLimit = 60s;
// Handshake events that are not "session.updated" are counted against this; the twelfth one fails
// the run, so eleven are tolerated.
constexpr int kHandshakeLimit = 12;
// At 31,250 ns per byte, a chunk of 3,200 bytes is due every 100 ms, since 3,200 × 31,250 ns =
// 100,000,000 ns.
constexpr qsizetype kChunkBytes = 3'200;
// 1,000,000,000 / 31,250 = 32,000 bytes per second, the same rate kRecordingBytesPerSecond uses
// for the watchdog.
constexpr std::int64_t kPacingNanosecondsPerByte = 31'250;
// Checked before each delta is appended, so the collected output never grows past 16,000,000
// bytes.
constexpr qsizetype kOutputCapBytes = 16'000'000;
// With the two-byte samples that the evenness check implies, 4,800 bytes are 2,400 samples, or 100
// ms at kOutputRate.
constexpr qsizetype kMinimumOutputBytes = 4'800;
constexpr std::uint32_t kOutputRate = 24'000;
// Used only to size the watchdog. For example, 320,000 input bytes give 10 s of recording.
constexpr qsizetype kRecordingBytesPerSecond = 32'000;
constexpr std::int64_t kWatchdogMarginSeconds = 60;
constexpr std::size_t kLongestProviderCode = 80;
// Sent in the session update and required back in "session.updated" by confirmsEnglish.
constexpr char kTarget[] = "en";

Unexpected<BrowserVoiceError> speechFailure(std::string text) {
    return Unexpected(BrowserVoiceError(BrowserVoiceFailure(std::move(text), std::nullopt)));
}

// A platform error passes through as it is; any other account error keeps only its description and
// has no code.
BrowserVoiceError fromAccount(const account::AccountError& error) {
    if (const auto* platformError = error.platformError()) {
        return *platformError;
    }
    return BrowserVoiceFailure(error.errorDescription(), std::nullopt);
}

BrowserVoiceError fromSocket(const SessionError& error) {
    // The socket's one failure for a message too long or not an object.
    if (error == ProviderMessages::malformed()) {
        return BrowserVoiceFailure("实时模型返回无效数据。", std::nullopt);
    }
    return BrowserVoiceFailure(error.description(), std::nullopt);
}

// Plain ASCII ranges, so the result does not depend on the locale the way std::isalnum can.
bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// "^ws-[A-Za-z0-9-]+$".
bool isWorkspace(const std::string& workspace) {
    // The size must exceed 3, so "ws-" alone is rejected while "ws-a1" passes.
    return workspace.size() > 3 && workspace.starts_with("ws-") &&
           std::all_of(workspace.begin() + 3, workspace.end(),
                       [](char c) { return isAsciiLetterOrDigit(c) || c == '-'; });
}

bool isAcceptedRegion(const std::string& region) {
    return region == "cn-beijing" || region == "ap-southeast-1";
}

/// "^[A-Za-z0-9_.-]{1,80}$".
bool isProviderCode(const std::string& code) {
    // Empty codes and codes of 81 or more characters are rejected, as is any character outside the
    // set, such as a space.
    return !code.empty() && code.size() <= kLongestProviderCode &&
           std::all_of(code.begin(), code.end(),
                       [](char c) { return isAsciiLetterOrDigit(c) || c == '_' || c == '.' || c == '-'; });
}

/// Closes `socket` with 1001 after `delay`, unless `stop` comes first.
QCoro::Task<> closeAfter(platform::Clock& clock, std::chrono::milliseconds delay,
                         std::shared_ptr<platform::StopFlag> stop, std::weak_ptr<ProviderSocket> socket) {
    // The sleep also ends early on stop. The check after it tells a stop apart from a delay that
    // ran out, so a stopped timer never closes.
    co_await clock.sleepUnlessStopped(delay, stop);
    if (stop->stopped()) {
        co_return;
    }
    // The timer holds only a weak reference, so it neither keeps the socket alive nor touches one
    // that is already released.
    if (const auto open = socket.lock()) {
        open->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
}

/// The recording in chunks of 100 ms at the pace of speech, then "session.finish". Each pause runs to the
/// moment the bytes sent so far are due from the start, so the time spent sending and waking up is not added
/// to every pause and the pace does not drift behind.
QCoro::Task<Expected<void, SessionError>> sendRecording(std::shared_ptr<ProviderSocket> socket,
                                                        QByteArray pcm, platform::Clock& clock,
                                                        std::shared_ptr<platform::StopFlag> stop) {
    // Taken once, so every due time is measured from the first chunk rather than from the previous
    // pause.
    const auto begun = clock.uptime();
    for (qsizetype at = 0; at < pcm.size(); at += kChunkBytes) {
        if (stop->stopped()) {
            co_return Unexpected(SessionError::cancelled());
        }
        // The last chunk takes what is left. For example, 7,000 bytes go out as 3,200, 3,200 and
        // 600.
        const auto chunk = QByteArrayView(pcm).sliced(at, std::min(kChunkBytes, pcm.size() - at));
        auto sending = socket->send(ProviderMessages::audioAppend(chunk));
        if (auto sent = co_await std::move(sending); !sent) {
            co_return sent;
        }
        // After the first chunk, due is 3,200 × 31,250 ns = 100 ms after begun. If sending took 30
        // ms, the pause is 70 ms.
        const std::chrono::nanoseconds due((at + chunk.size()) * kPacingNanosecondsPerByte);
        // Rounding up means the sender never wakes before the due moment. A negative pause, when
        // sending runs behind, skips the sleep.
        const auto pause = std::chrono::ceil<std::chrono::milliseconds>(begun + due - clock.uptime());
        if (pause > std::chrono::milliseconds::zero()) {
            co_await clock.sleepUnlessStopped(pause, stop);
        }
    }
    // The final pause may have ended because of a stop, so this is checked again before
    // "session.finish" is sent.
    if (stop->stopped()) {
        co_return Unexpected(SessionError::cancelled());
    }
    auto finishing = socket->send(ProviderMessages::sessionFinish());
    co_return co_await std::move(finishing);
}

// Awaits the credential's hook and yields a value; operation runs this on the main context and
// ignores the value.
QCoro::Task<bool> reportConnected(account::ProviderCredentials::Connected hook) {
    co_await hook();
    co_return true;
}

}  // namespace

// Looks inside a nested "error" object when there is one, and reads "code" before "type".
// {"type":"error","error":{"code":"Throttling"}} gives "Throttling"; {"type":"error"} gives
// "error"; a code that fails isProviderCode gives "provider_error".
std::string BrowserSpeechTranslation::providerCode(const json& event) {
    const json* details = &event;
    if (const auto inner = event.find("error"); inner != event.end() && inner->is_object()) {
        details = &*inner;
    }
    std::string code = "provider_error";
    if (const auto found = details->find("code"); found != details->end() && found->is_string()) {
        code = found->get<std::string>();
    } else if (const auto type = details->find("type"); type != details->end() && type->is_string()) {
        code = type->get<std::string>();
    }
    return isProviderCode(code) ? code : "provider_error";
}

// Any missing or non-object level gives false, so only session.translation.language equal to "en"
// confirms.
bool BrowserSpeechTranslation::confirmsEnglish(const json& event) {
    const auto session = event.find("session");
    if (session == event.end() || !session->is_object()) {
        return false;
    }
    const auto translation = session->find("translation");
    if (translation == session->end() || !translation->is_object()) {
        return false;
    }
    const auto language = translation->find("language");
    return language != translation->end() && language->is_string() && *language == kTarget;
}

void SpeechCancellation::cancel() {
    // The flag is set before close_ is read. run installs close_ and then checks the flag, so
    // either this call finds close_ or run sees the flag and closes the socket itself.
    cancelled_ = true;
    std::function<void()> close;
    {
        const std::lock_guard guard(lock_);
        // The hook is copied under the lock and called outside it, so close() never runs while
        // lock_ is held.
        close = close_;
    }
    if (close) {
        close();
    }
}

BrowserRealtime BrowserRealtime::account() {
    return {[] { return account::PlatformAccount::shared().startBrowserRealtime(); },
            [] { return account::PlatformAccount::shared().finishBrowserRealtime(); }};
}

/// One run's state, on the network thread.
struct BrowserSpeechTranslation::Run {
    std::shared_ptr<ProviderSocket> socket;
    std::string model;
    std::string style;
    qsizetype inputBytes = 0;
    // "configuration" until the handshake is confirmed, then "translation"; the diagnostic record
    // carries it.
    std::string phase = "configuration";
    std::int64_t audioEvents = 0;
    std::int64_t suppressedAudioEvents = 0;
    // Holds the running sender so run can wait for it to end after the outcome is decided.
    std::optional<QCoro::Task<Expected<void, SessionError>>> sender;
    std::shared_ptr<platform::StopFlag> senderStop = std::make_shared<platform::StopFlag>();
};

BrowserSpeechTranslation::BrowserSpeechTranslation(BrowserRealtime realtime,
                                                   session::ProviderEndpoint endpoint, platform::Clock& clock,
                                                   QThread* network, std::filesystem::path diagnostic)
    : realtime_(std::move(realtime)),
      endpoint_(std::move(endpoint)),
      clock_(clock),
      diagnostic_(diagnostic.empty() ? platform::supportDirectory() / kDiagnosticFile
                                     : std::move(diagnostic)),
      mainContext_(std::make_unique<QObject>()),
      networkContext_(new QObject, [](QObject* context) { context->deleteLater(); }) {
    // callOn on this context is what puts run and its socket on the network thread.
    networkContext_->moveToThread(network != nullptr ? network : &session::providerNetworkThread());
}

BrowserSpeechTranslation::~BrowserSpeechTranslation() = default;

QCoro::Task<Translation> BrowserSpeechTranslation::translate(
    QByteArray pcm, std::string style, std::shared_ptr<SpeechCancellation> cancellation) {
    // When start fails, finish is never called; once it succeeds, finish is always called whatever
    // the outcome.
    auto starting = realtime_.start();
    auto credentials = co_await std::move(starting);
    if (!credentials) {
        co_return Unexpected(fromAccount(credentials.error()));
    }
    // Starts out as the cancellation failure, so a cancel before the run, or a callOn that yields
    // nothing, returns that failure.
    Translation result = speechFailure(SessionError::cancelled().description());
    if (!cancellation->cancelled()) {
        auto running = platform::callOn(
            *networkContext_, [this, pcm = std::move(pcm), credentials = std::move(*credentials),
                               style = std::move(style), cancellation]() mutable {
                return run(std::move(pcm), std::move(credentials), std::move(style), cancellation);
            });
        if (auto ran = co_await std::move(running)) {
            result = std::move(*ran);
        }
    }
    auto finishing = realtime_.finish();
    co_await std::move(finishing);
    co_return result;
}

QCoro::Task<Translation> BrowserSpeechTranslation::run(QByteArray pcm,
                                                       account::ProviderCredentials credentials,
                                                       std::string style,
                                                       std::shared_ptr<SpeechCancellation> cancellation) {
    // Both values are checked before they are put into the URL; anything outside these forms
    // counts as an invalid account response.
    if (!isAcceptedRegion(credentials.region) || !isWorkspace(credentials.workspaceID)) {
        co_return Unexpected(BrowserVoiceError(account::invalidResponse()));
    }
    const auto url = endpoint_.url(credentials.workspaceID, credentials.region, credentials.model);
    if (!url) {
        co_return Unexpected(BrowserVoiceError(account::invalidResponse()));
    }
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(credentials.apiKey));

    Run state;
    // Shared ownership lets the timers and the cancellation hook hold weak references while the
    // run owns the socket.
    state.socket = std::make_shared<ProviderSocket>(request, endpoint_.tls());
    state.model = credentials.model;
    state.style = style;
    state.inputBytes = pcm.size();
    {
        const std::lock_guard guard(cancellation->lock_);
        // cancel() may run on another thread, so the hook only queues the close onto the network
        // context, where the socket lives.
        cancellation->close_ = [context = networkContext_.get(), socket = std::weak_ptr(state.socket)] {
            QMetaObject::invokeMethod(
                context,
                [socket] {
                    if (const auto open = socket.lock()) {
                        open->close(QWebSocketProtocol::CloseCodeGoingAway);
                    }
                },
                Qt::QueuedConnection);
        };
    }
    // Covers a cancel that came before close_ was installed: closing now makes connected() fail at
    // once.
    if (cancellation->cancelled()) {
        state.socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    const auto watchdogStop = std::make_shared<platform::StopFlag>();
    // Integer division truncates. 320,000 bytes give 10 + 60 = 70 s for the whole run, handshake
    // included.
    const std::chrono::seconds watchdog(pcm.size() / kRecordingBytesPerSecond + kWatchdogMarginSeconds);
    (void)closeAfter(clock_, watchdog, watchdogStop, state.socket);

    auto operating = operation(state, std::move(pcm), std::move(credentials), *cancellation);
    Translation result = co_await std::move(operating);

    // The timers and the sender are stopped and the socket closed before the sender is awaited, so
    // a sender in a pause or a send ends instead of finishing the recording.
    watchdogStop->stop();
    state.senderStop->stop();
    state.socket->close(QWebSocketProtocol::CloseCodeNormal);
    if (state.sender) {
        (void)co_await std::move(*state.sender);  // the outcome is decided; the sender only has to end
    }
    {
        const std::lock_guard guard(cancellation->lock_);
        // After this, a late cancel() only sets the flag and posts nothing for a run that is over.
        cancellation->close_ = nullptr;
    }
    co_return result;
}

QCoro::Task<Translation> BrowserSpeechTranslation::operation(Run& state, QByteArray pcm,
                                                             account::ProviderCredentials credentials,
                                                             const SpeechCancellation& cancellation) {
    const auto connectStop = std::make_shared<platform::StopFlag>();
    (void)closeAfter(clock_, kConnectLimit, connectStop, state.socket);
    auto connecting = state.socket->connected();
    const auto connected = co_await std::move(connecting);
    connectStop->stop();
    if (!connected) {
        co_return Unexpected(fromSocket(connected.error()));
    }

    // Only the "clone" style needs the model to acknowledge cloning during the handshake.
    const bool clone = state.style == "clone";
    const auto update = ProviderMessages::write(session::QwenSessionConfiguration::update(
        kTarget, true, clone, session::QwenSessionConfiguration::presetVoice(state.style)));
    if (!update) {
        co_return Unexpected(fromSocket(update.error()));
    }
    auto configuring = state.socket->send(*update);
    if (const auto sent = co_await std::move(configuring); !sent) {
        co_return Unexpected(fromSocket(sent.error()));
    }

    // Events other than "session.updated" are skipped until the limit. The first "session.updated"
    // settles the handshake with no second chance.
    for (int others = 0;;) {
        auto receiving = receive(state);
        auto event = co_await std::move(receiving);
        if (!event) {
            co_return Unexpected(event.error());
        }
        if (ProviderMessages::type(*event) != "session.updated") {
            if (++others >= kHandshakeLimit) {
                co_return speechFailure("语音翻译连接未就绪。");
            }
            continue;
        }
        if (!confirmsEnglish(*event)) {
            co_return speechFailure("模型没有确认英文译音。");
        }
        if (clone && !session::QwenSessionConfiguration::cloneAcknowledged(*event)) {
            co_return speechFailure("模型没有确认克隆音色，请切换音色后重试。");
        }
        break;
    }

    // The hook runs on the main context, and only after the model has confirmed English (and
    // cloning, when asked).
    if (credentials.connected) {
        auto reporting =
            platform::callOn(*mainContext_, [hook = credentials.connected] { return reportConnected(hook); });
        co_await std::move(reporting);
    }

    state.phase = "translation";
    // The sender starts without being awaited, so audio goes out while this loop keeps receiving
    // the model's replies.
    state.sender.emplace(sendRecording(state.socket, std::move(pcm), clock_, state.senderStop));
    QByteArray output;
    while (true) {
        // Checked on every event. The cancel hook also closes the socket, which makes a pending
        // receive fail.
        if (cancellation.cancelled()) {
            co_return Unexpected(fromSocket(SessionError::cancelled()));
        }
        auto receiving = receive(state);
        auto event = co_await std::move(receiving);
        if (!event) {
            co_return Unexpected(event.error());
        }
        const std::string type = ProviderMessages::type(*event);
        if (type == "response.audio.delta") {
            // Counted even when the event carries no usable audio, so audioEvents can exceed the
            // deltas appended.
            ++state.audioEvents;
            if (const auto delta = ProviderMessages::audioDelta(*event)) {
                // For example, 15,999,000 bytes plus a delta of 2,000 make 16,001,000, which is
                // over the cap and fails before anything is appended.
                if (output.size() + delta->size() > kOutputCapBytes) {
                    co_return speechFailure("译音过长，请分段录制。");
                }
                output += *delta;
            }
        } else if (type == "session.finished") {
            // The sender is taken out and reset so run does not await it a second time; a failed
            // send overrides any audio received.
            auto sending = std::move(*state.sender);
            state.sender.reset();
            if (const auto sent = co_await std::move(sending); !sent) {
                co_return Unexpected(fromSocket(sent.error()));
            }
            // The output is accepted only when it reaches 4,800 bytes and has an even length; an
            // odd length counts as empty audio.
            if (output.size() >= kMinimumOutputBytes && output.size() % 2 == 0) {
                diagnostic(state, "success");
                co_return whatsapp::voiceWAV(std::string_view(output.constData(), output.size()),
                                             kOutputRate);
            }
            diagnostic(state, "empty_audio");
            co_return speechFailure("本条语音未生成有效译音，请重录后重试。");
        }
    }
}

QCoro::Task<Expected<json, BrowserVoiceError>> BrowserSpeechTranslation::receive(Run& state) {
    // Every event in both the handshake and the translation passes through here, so any provider
    // "error" ends the run and records its code.
    auto receiving = state.socket->receive();
    auto event = co_await std::move(receiving);
    if (!event) {
        co_return Unexpected(fromSocket(event.error()));
    }
    if (ProviderMessages::type(*event) == "error") {
        const std::string code = providerCode(*event);
        diagnostic(state, code);
        co_return speechFailure("实时模型拒绝了本条语音请求（" + code + "），请稍后重试。");
    }
    co_return std::move(*event);
}

void BrowserSpeechTranslation::diagnostic(const Run& state, const std::string& code) const {
    // Seconds since the epoch as a double; each record replaces the file's previous one.
    const std::chrono::duration<double> time = clock_.now().time_since_epoch();
    const json record{{"time", time.count()},
                      {"code", code},
                      {"phase", state.phase},
                      {"model", state.model},
                      {"style", state.style},
                      {"inputBytes", state.inputBytes},
                      {"audioEvents", state.audioEvents},
                      {"suppressedAudioEvents", state.suppressedAudioEvents}};
    // dump throws json::type_error when a string field such as the model or style is not valid
    // UTF-8; that record is then dropped.
    try {
        // Keys come out sorted; a failed record leaves the previous one, and nobody reads it anyway.
        (void)platform::writePrivateFileAtomically(diagnostic_, record.dump());
    } catch (const json::exception&) {
    }
}

}  // namespace vexilo::browser
