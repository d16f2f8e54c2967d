/// \file
/// The session's phases, each a method of the tick; times on the Clock's uptime, the event log's "time" on
/// its wall clock.
#include "app/whatsapp/voice/NativeVoiceSession.h"

#include <nlohmann/json.hpp>

#include "app/media/compatible/RepeatingTick.h"
#include "app/whatsapp/voice/NativeVoiceEventLog.h"
#include "app/whatsapp/voice/NativeVoiceReadiness.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "app/whatsapp/voice/TranslatedVoiceAudio.h"
#include "app/whatsapp/voice/VoiceControlsReader.h"
#include "vexilo/audio_ring.h"

namespace vexilo::whatsapp {
namespace {

using namespace std::chrono_literals;

// Each tick writes whatever audio has come due, so the ring receives audio in slices of about 20
// ms.
constexpr auto kTickInterval = 20ms;
// refreshControls() asks the reader for a new read at most this often. Between reads, the phases
// work from lastUI_ as it was last completed.
constexpr auto kControlsInterval = 300ms;
// routing() waits this long after start() before it looks at the composer and presses WhatsApp's
// microphone button.
constexpr auto kPressDelay = 500ms;
// routing() and waiting() each time out after this span, measured from started_, which enter()
// resets for every phase.
constexpr auto kPhaseLimit = NativeVoiceReadiness::startupTimeout;
// playing() keeps the ring this far ahead of the elapsed time. At a rate of 16000 samples/s and t
// = 2.0 s, due = (0.14 + 2.0) × 16000 = 34240 samples.
constexpr double kLeadSeconds = 0.14;
// Pause is pressed only once every sample is written and the elapsed time passes the audio length
// plus this margin. Example: for 5 s of audio, pause is pressed once t ≥ 5.3 s.
constexpr double kPauseAfterEndSeconds = 0.3;
// In pausing(), a draft is accepted only after this many seconds in the phase, and the phase
// aborts once it passes kDraftLimitSeconds without a draft.
constexpr double kDraftSettleSeconds = 0.3;
constexpr double kDraftLimitSeconds = 4;

constexpr char kBusy[] = "请先清空文字草稿和已有语音草稿。";
constexpr char kConnecting[] = "正在连接原生语音录制…";
constexpr char kPlaying[] = "正在将译音录入 WhatsApp，请稍候…";
constexpr char kRouteOrFocus[] = "焦点或麦克风已变化，已中止原生语音生成。";
constexpr char kUnconfirmed[] = "无法确认当前聊天的原生录音界面，已中止原生语音生成。";
constexpr char kComposerTimeout[] = "WhatsApp 输入区尚未就绪，未启动原生录音。";
constexpr char kDraftChanged[] = "草稿已变化，未启动原生录音。";
constexpr char kMicrophoneTimeout[] = "WhatsApp 录音按钮尚未就绪，未启动原生录音。";
constexpr char kRecordingTimeout[] = "WhatsApp 未进入原生语音录制，已恢复麦克风。";
constexpr char kRecordingChanged[] = "原生录音状态已变化，译音输出已停止。";
constexpr char kDraftUnconfirmed[] = "未能确认原生语音草稿，请检查 WhatsApp。";
constexpr char kNotSent[] = "聊天或语音草稿已变化，未发送。";
constexpr char kSendUnconfirmed[] = "WhatsApp 未确认发送操作，请检查原生语音草稿；不会自动重试。";

// Session failures carry only the message, with no failure code.
OverlayFailure sessionFailure(std::string message) {
    return OverlayFailure(std::move(message), std::nullopt);
}

double sessionSeconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// A paused draft shows play, send and trash but no pause; a running recording shows pause and
// trash.
bool isDraft(const NativeVoiceUI& controls) {
    return !controls.pause && controls.play && controls.send && controls.trash;
}

}  // namespace

NativeVoiceSession::NativeVoiceSession(platform::audio::AudioServer& server, WhatsAppAccess& access,
                                       platform::Clock& clock, std::unique_ptr<VoiceControlsReader> reader)
    : server_(server), access_(access), clock_(clock), reader_(std::move(reader)) {
    // The default reader's lambda captures `access` by reference, so the access must outlive the
    // reader it feeds.
    if (!reader_) {
        reader_ = std::make_unique<BackgroundVoiceControlsReader>(
            [&access](pid_t pid) { return NativeVoiceUI::read(access, pid); });
    }
}

// The timer is reset first so that no tick runs against a route that is being destroyed. Resetting
// the route closes it, which restores the input, and WhatsApp is not touched.
NativeVoiceSession::~NativeVoiceSession() {
    timer_.reset();
    route_.reset();
}

NativeVoiceSession::Outcome NativeVoiceSession::start(const std::filesystem::path& file,
                                                      const WhatsAppContext& context, bool sendWhenReady) {
    if (active_ || !access_.emptyComposer(context)) {
        return Unexpected(sessionFailure(kBusy));
    }
    // sendAttempted_ is reset before anything can fail, so a start that fails never reports the
    // previous session's send.
    sendAttempted_ = false;
    // The audio is loaded before any routing, so a file that cannot be loaded leaves the input
    // untouched.
    auto samples = loadTranslatedVoiceAudio(file);
    if (!samples) {
        return Unexpected(samples.error());
    }
    // The route stays local until begin() succeeds. On failure it is destroyed here, and begin()
    // has already undone what it changed.
    auto route = std::make_unique<NativeVoiceRoute>(server_);
    if (auto begun = route->begin(); !begun) {
        return begun;
    }
    samples_ = std::move(*samples);
    route_ = std::move(route);
    snapshot_ = context;
    sendWhenReady_ = sendWhenReady;
    active_ = true;
    phase_ = "routing";
    // started_ is the reference point for routing's press delay and phase limit.
    started_ = clock_.uptime();
    offset_ = 0;
    lastUI_.reset();
    // With no previous check recorded, the first tick requests a read immediately.
    lastUICheck_.reset();
    record("started");
    if (onUpdate) {
        onUpdate(kConnecting);
    }
    // The tick captures `this`; the timer is owned by the session and is reset in finish() and in
    // the destructor.
    timer_ = std::make_unique<media::RepeatingTick>(clock_, kTickInterval, [this] { tick(); });
    timer_->start();
    return {};
}

void NativeVoiceSession::tick() {
    // A tick that is still queued after finish() finds the session inactive and does nothing.
    if (!active_ || !snapshot_ || !route_) {
        return;
    }
    refreshControls();
    // Input and focus are checked on every tick, in every phase. Another app taking focus, or the
    // default input moving off the virtual microphone, aborts the session.
    if (!route_->stillRouted() || !whatsAppFrontmost()) {
        record("route_or_focus_changed");
        abort(kRouteOrFocus);
        return;
    }
    // "routing" and "waiting" count as starting for NativeVoiceReadiness. Its decision holds the
    // tick, aborts, or lets the phase run.
    const bool starting = phase_ == "routing" || phase_ == "waiting";
    switch (
        NativeVoiceReadiness::evaluate(starting, elapsed(), lastUI_.has_value(), matchesSnapshot(lastUI_))) {
        case NativeVoiceReadiness::Decision::wait:
            return;
        case NativeVoiceReadiness::Decision::abort:
            // The event tells apart a chat that changed from controls that were never read.
            record(lastUI_ ? "chat_changed" : "ui_unavailable");
            abort(kUnconfirmed);
            return;
        case NativeVoiceReadiness::Decision::ready:
            break;
    }
    // "sending" has no handler: pausing() sets it and then finishes in the same call.
    if (phase_ == "routing") {
        routing();
    } else if (phase_ == "waiting") {
        waiting();
    } else if (phase_ == "playing") {
        playing();
    } else if (phase_ == "pausing") {
        pausing();
    }
}

void NativeVoiceSession::refreshControls() {
    const auto now = clock_.uptime();
    // Reads are requested at most every 300 ms. The read result arrives on a later tick, not
    // during this call.
    if (!lastUICheck_ || now - *lastUICheck_ >= kControlsInterval) {
        reader_->request(snapshot_->pid);
        lastUICheck_ = now;
    }
    // Only a result numbered above the last one taken is used. lastUINumber_ is never reset, so
    // results must outnumber every earlier one, including earlier sessions'.
    if (auto finished = reader_->latest(); finished && finished->number > lastUINumber_) {
        lastUI_ = std::move(finished->controls);
        lastUINumber_ = finished->number;
    }
}

void NativeVoiceSession::routing() {
    if (clock_.uptime() - started_ < kPressDelay) {
        return;
    }
    // While WhatsApp's context cannot be read, routing keeps retrying until the phase limit.
    const auto current = access_.context();
    if (!current) {
        if (clock_.uptime() - started_ >= kPhaseLimit) {
            record("composer_timeout");
            abort(kComposerTimeout);
        }
        return;
    }
    // A different chat or text typed into the composer since start() aborts the session before
    // anything is pressed.
    if (!current->sameChat(*snapshot_) || !access_.emptyComposer(*current)) {
        record("draft_changed");
        abort(kDraftChanged);
        return;
    }
    if (!current->microphone) {
        if (clock_.uptime() - started_ >= kPhaseLimit) {
            record("microphone_timeout");
            abort(kMicrophoneTimeout);
        }
        return;
    }
    if (const auto pressed = NativeVoiceUI::press(access_, current->microphone); !pressed) {
        record("microphone_press_failed");
        abort(pressed.error().message);
        return;
    }
    // From here, cancel() discards the recording. The journal also names the chat, so
    // NativeVoiceRoute::recover() can discard the recording after a crash.
    ownsRecording_ = true;
    route_->markRecording(snapshot_->chat);
    // enter() resets started_, so waiting's limit counts from the press, not from start().
    enter("waiting");
    record("microphone_pressed");
}

void NativeVoiceSession::waiting() {
    // Recording has begun once pause and trash show; only then does audio go into the ring.
    if (lastUI_->pause && lastUI_->trash) {
        enter("playing");
        record("recording_ready");
        if (onUpdate) {
            onUpdate(kPlaying);
        }
        return;
    }
    if (clock_.uptime() - started_ >= kPhaseLimit) {
        record("recording_timeout");
        abort(kRecordingTimeout);
    }
}

void NativeVoiceSession::playing() {
    // Losing pause or trash means the recording was stopped or discarded outside the session;
    // losing the writer means the ring is gone.
    if (!lastUI_->pause || !lastUI_->trash || route_->writer() == nullptr) {
        abort(kRecordingChanged);
        return;
    }
    const double t = elapsed();
    // `due` grows with elapsed time, and `end` caps it at the audio's length.
    const auto due = static_cast<std::size_t>((kLeadSeconds + t) * kTranslatedVoiceRate);
    const auto end = std::min(due, samples_.size());
    if (offset_ < end) {
        // The offset advances only by what the ring accepted, so samples it refuses are offered
        // again on the next tick.
        offset_ += vx_audio_write(route_->writer(), samples_.data() + offset_, end - offset_);
    }
    if (offset_ == samples_.size() &&
        t >= static_cast<double>(samples_.size()) / kTranslatedVoiceRate + kPauseAfterEndSeconds) {
        if (const auto pressed = NativeVoiceUI::press(access_, lastUI_->pause); !pressed) {
            abort(pressed.error().message);
            return;
        }
        // started_ is reset here, so pausing's 0.3 s settle and 4 s limit count from the press of
        // pause.
        enter("pausing");
    }
}

void NativeVoiceSession::pausing() {
    const double t = elapsed();
    if (isDraft(*lastUI_) && t >= kDraftSettleSeconds) {
        // Without auto-send, ownership is dropped so the draft stays for the user to send.
        if (!sendWhenReady_) {
            ownsRecording_ = false;
            finish(Outcome{});
            return;
        }
        // The controls are read again synchronously before sending, because lastUI_ can be up to a
        // read interval old.
        const auto fresh = NativeVoiceUI::read(access_, snapshot_->pid);
        if (!fresh || !matchesSnapshot(fresh) || !isDraft(*fresh) || !whatsAppFrontmost()) {
            abort(kNotSent);
            return;
        }
        // Ownership is dropped before the press, so no later cancel() discards a draft that may
        // already be sent.
        ownsRecording_ = false;
        phase_ = "sending";
        sendAttempted_ = true;
        record("send_requested");
        // A refused send is reported as unconfirmed and not retried; sendAttempted_ is already
        // true, so the controller offers no retry.
        if (!NativeVoiceUI::press(access_, fresh->send)) {
            finish(Unexpected(sessionFailure(kSendUnconfirmed)));
            return;
        }
        finish(Outcome{});
        return;
    }
    if (t > kDraftLimitSeconds) {
        abort(kDraftUnconfirmed);
    }
}

void NativeVoiceSession::enter(const char* phase) {
    phase_ = phase;
    started_ = clock_.uptime();
    lastUICheck_.reset();
}

// cancel() ends in finish(nullopt), which does not call completion, so completion runs exactly
// once here, with the failure.
void NativeVoiceSession::abort(const std::string& message) {
    record("aborted");
    cancel();
    if (completion) {
        completion(Unexpected(sessionFailure(message)));
    }
}

void NativeVoiceSession::cancel() {
    // The recording is discarded only when a fresh read shows the same process, chat and window as
    // the snapshot; otherwise the trash button is left alone.
    if (ownsRecording_ && snapshot_) {
        const auto controls = NativeVoiceUI::read(access_, snapshot_->pid);
        if (matchesSnapshot(controls)) {
            (void)NativeVoiceUI::press(access_, controls->trash);
        }
    }
    ownsRecording_ = false;
    finish(std::nullopt);
}

void NativeVoiceSession::finish(const std::optional<Outcome>& outcome) {
    if (active_) {
        // nullopt records "cancelled", a success records "completed", and a failure records
        // "failed"; an inactive session records nothing.
        record(!outcome ? "cancelled" : *outcome ? "completed" : "failed");
    }
    timer_.reset();
    // The route is reset after the timer, so no tick can see a closed route.
    route_.reset();  // closing it gives the previous input back
    active_ = false;
    phase_ = "idle";
    snapshot_.reset();
    samples_.clear();
    // shrink_to_fit releases the memory of the samples between sessions.
    samples_.shrink_to_fit();
    offset_ = 0;
    lastUI_.reset();
    lastUICheck_.reset();
    // completion runs last, after all state is reset, so a completion that calls start() again
    // finds the session idle.
    if (outcome && completion) {
        completion(*outcome);
    }
}

void NativeVoiceSession::record(const char* event) {
    // The "time" field uses the wall clock for the log, while the phases use uptime.
    const double time = std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
    appendNativeVoiceEvent({{"time", time},
                            {"event", event},
                            {"phase", phase_},
                            {"elapsed", elapsed()},
                            {"routed", route_ && route_->stillRouted()},
                            {"uiAvailable", lastUI_.has_value()},
                            {"recording", lastUI_ && lastUI_->pause},
                            {"preview", lastUI_ && lastUI_->play}});
}

// Seconds since the current phase began, because enter() resets started_.
double NativeVoiceSession::elapsed() const {
    return sessionSeconds(clock_.uptime() - started_);
}

bool NativeVoiceSession::whatsAppFrontmost() const {
    const auto frontmost = access_.desktop().workspace.frontmostApplication();
    return frontmost && frontmost->bundle == WhatsAppAccess::kBundleID;
}

// Same test as NativeVoiceUI::matches, and also false when either the controls or the snapshot is
// absent.
bool NativeVoiceSession::matchesSnapshot(const std::optional<NativeVoiceUI>& controls) const {
    return controls && snapshot_ && controls->pid == snapshot_->pid && controls->chat == snapshot_->chat &&
           controls->window == snapshot_->window;
}

}  // namespace vexilo::whatsapp
