/// \file
/// Every command runs synchronously on the main thread; only the expiry and the translation wait, as
/// coroutines that hold the object weakly and act only while the operation they belong to still owns it.
#include "app/browser/voice/BrowserOutgoingVoice.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include "app/session/NativeAppController.h"
#include "app/session/RegisteredController.h"
#include "common/Json.h"
#include "common/WaveAudio.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browser {
namespace {

using namespace std::chrono_literals;
using common::JsonObject;
using nlohmann::json;
using session::BrowserVoiceFailure;
using whatsapp::OverlayFailure;

// The styles a resolved setting may end as; "app" is absent because resolveStyle replaces it
// before checking.
constexpr std::array<std::string_view, 5> kStyles{"clone", "mature_male", "mature_female", "male", "default"};
// Finish is accepted only from these states; "starting" is excluded because the recorder has not
// confirmed a start yet.
constexpr std::array<std::string_view, 3> kFinishable{"recording", "paused", "limit"};
// States that get the short expiry, so an abandoned recording is dropped after 15 s instead of 240
// s.
constexpr std::array<std::string_view, 4> kActiveRecording{"starting", "recording", "paused", "limit"};

// At 16000 samples/s and 2 bytes each: 96000 bytes is 3 s and 16000 bytes is 0.5 s, matching
// minimumSeconds in reply.
constexpr qsizetype kCloneMinimumBytes = 96'000;
constexpr qsizetype kMinimumBytes = 16'000;
// 180 s × 16000 × 2 = 5760000 bytes; its base64 form is 5760000 × 4 / 3 = 7680000 characters, and
// 180 × 16000 = 2880000 frames.
constexpr qsizetype kMaximumBytes = 5'760'000;
constexpr std::size_t kMaximumBase64Characters = 7'680'000;
constexpr std::size_t kMaximumRecordingFrames = 2'880'000;
constexpr std::chrono::seconds kLongestRecording{180};
constexpr int kRecordingRate = 16'000;
// Compared with the magnitude of each signed 16-bit sample, out of a full scale of 32767.
constexpr int kSilenceThreshold = 32;
// The most decoded preview bytes one read reply carries.
constexpr std::size_t kReadChunkBytes = 192'000;
// Each reply restarts the timer, so an operation lives while the browser keeps polling.
constexpr std::chrono::seconds kRecordingExpiry = 15s;
constexpr std::chrono::seconds kExpiry = 240s;
constexpr char kSettingsKey[] = "browserTranslatorSettings";

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A refusal with a user-facing text and no code.
Unexpected<BrowserVoiceError> refuse(std::string text) {
    return Unexpected(BrowserVoiceError(BrowserVoiceFailure(std::move(text), std::nullopt)));
}

/// The recorder's failure as the session's: the same text and code.
Unexpected<BrowserVoiceError> recorderFailure(OverlayFailure failure) {
    return Unexpected(
        BrowserVoiceError(BrowserVoiceFailure(std::move(failure.message), std::move(failure.code))));
}

// Unlike refuse, this carries a platform error code, not a text for the user.
Unexpected<BrowserVoiceError> invalidRequest() {
    return Unexpected(BrowserVoiceError(account::PlatformError{"invalid_request"}));
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The canonical 36-character UUID form, either case, without braces.
bool isSessionIdentifier(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i])) {
            return false;
        }
    }
    return true;
}

/// True unless some sample's magnitude is above the silence threshold.
bool isSilent(const QByteArray& pcm) {
    // Samples are read as little-endian signed 16-bit values; an odd trailing byte is skipped, and
    // empty input counts as silent.
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
    for (qsizetype at = 0; at + 1 < pcm.size(); at += 2) {
        const auto sample = static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (sample > kSilenceThreshold || sample < -kSilenceThreshold) {
            return false;
        }
    }
    return true;
}

// No controller or no "voice_style" key gives nothing; the value is returned whatever its JSON
// type, and resolveStyle checks it is a string.
std::optional<json> registeredVoiceStyle() {
    const auto* controller = session::registeredController();
    if (controller == nullptr) {
        return std::nullopt;
    }
    const auto& settings = controller->settings();
    const auto found = settings.find("voice_style");
    return found != settings.end() ? std::optional<json>(*found) : std::nullopt;
}

}  // namespace

BrowserOutgoingVoice::Services BrowserOutgoingVoice::Services::system() {
    // The lambda holds the translator by shared_ptr, so it lives as long as the Services copy that
    // holds the lambda.
    auto speech = std::make_shared<BrowserSpeechTranslation>();
    return Services{
        .makeRecorder = [] { return BrowserVoiceRecorder::overlay(); },
        .translate =
            [speech](QByteArray pcm, std::string style, std::shared_ptr<SpeechCancellation> cancellation) {
                return speech->translate(std::move(pcm), std::move(style), std::move(cancellation));
            },
        .preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain),
        .appVoiceStyle = registeredVoiceStyle,
        .clock = &platform::SystemClock::shared(),
    };
}

BrowserOutgoingVoice::BrowserOutgoingVoice(Services services) : services_(std::move(services)) {}

std::shared_ptr<BrowserOutgoingVoice> BrowserOutgoingVoice::shared() {
    // Built on the first call, and the holder is never deleted, so every call returns the same
    // instance.
    static const auto* instance =
        new std::shared_ptr<BrowserOutgoingVoice>(std::make_shared<BrowserOutgoingVoice>(Services::system()));
    return *instance;
}

QCoro::Task<Expected<JsonObject, BrowserVoiceError>> BrowserOutgoingVoice::handle(JsonObject request,
                                                                                  std::string account) {
    // Runs command synchronously; the task completes without suspending.
    co_return command(request, account);
}

// Stopping the expiry flag and cancelling the operation keep pending coroutines from acting later;
// failure_ and voiceStyle_ are left as they are, and start and submit reset failure_.
void BrowserOutgoingVoice::clear() {
    if (expiry_) {
        expiry_->stop();
        expiry_.reset();
    }
    if (operation_) {
        operation_->cancel();
        operation_.reset();
    }
    if (recorder_) {
        recorder_->cancel();
        recorder_.reset();
    }
    audio_.clear();
    failureCode_.clear();
    owner_.clear();
    account_.clear();
    state_ = "idle";
}

Expected<JsonObject, BrowserVoiceError> BrowserOutgoingVoice::command(const JsonObject& payload,
                                                                      const std::string& account) {
    const auto session = common::stringMember(payload, "sessionId");
    const auto name = common::stringMember(payload, "command");
    // Every command needs a payload with a UUID session and a command name, whatever the state.
    if (payload.empty() || !session || !isSessionIdentifier(*session) || !name) {
        return invalidRequest();
    }
    const std::string& id = *session;
    const std::string& command = *name;

    if (command == "cancel") {
        // A cancel from a session that does not own the operation still answers idle but leaves
        // the operation alone.
        if (owner_ == id) {
            clear();
        }
        return JsonObject{{"state", "idle"}};
    }
    // submit and start come before the ownership check because they require the idle state, where
    // no owner is set.
    if (command == "submit") {
        return submit(payload, id, account);
    }
    if (command == "start") {
        return start(id, account);
    }
    // Every other command needs both the same session and the same account that started the
    // operation.
    if (owner_ != id || account_ != account) {
        return refuse("录音已失效，请重新录制。");
    }
    if (command == "pause") {
        if (state_ != "recording" || !recorder_) {
            return refuse("当前没有正在录制的语音。");
        }
        recorder_->pause();
        state_ = "paused";
    } else if (command == "resume") {
        if (state_ != "paused" || !recorder_) {
            return refuse("当前录音未暂停。");
        }
        if (auto resumed = recorder_->resume(); !resumed) {
            return recorderFailure(std::move(resumed.error()));
        }
        state_ = "recording";
    } else if (command == "finish") {
        if (auto finished = finish(id); !finished) {
            return Unexpected(std::move(finished.error()));
        }
    } else if (command != "poll" && command != "read") {
        return invalidRequest();
    }
    return reply(id, command, payload);
}

Expected<JsonObject, BrowserVoiceError> BrowserOutgoingVoice::submit(const JsonObject& payload,
                                                                     const std::string& id,
                                                                     const std::string& account) {
    if (state_ != "idle") {
        return refuse("已有语音操作，请先完成或取消。");
    }
    const auto audio = common::stringMember(payload, "audioBase64");
    // The rate must be exactly 16000, and the text size is checked before decoding, so an
    // oversized payload is never decoded.
    if (common::integerMember(payload, "sampleRate") != kRecordingRate || !audio ||
        audio->size() > kMaximumBase64Characters) {
        return refuse("浏览器录音数据无效。");
    }
    const std::string& text = *audio;
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return refuse("浏览器录音数据无效。");
    }
    // The style is resolved before ownership is taken, so a refusal here leaves the session idle
    // with no owner.
    if (auto resolved = resolveStyle(); !resolved) {
        return Unexpected(std::move(resolved.error()));
    }
    owner_ = id;
    account_ = account;
    failure_.clear();
    if (auto accepted = translate(std::move(decoded.decoded), id); !accepted) {
        // A rejected recording frees the operation and is answered as a normal reply in the error
        // state, not as a failed request.
        clear();
        return JsonObject{{"state", "error"}, {"error", session::browserVoiceErrorText(accepted.error())}};
    }
    return reply(id, "submit", payload);
}

Expected<JsonObject, BrowserVoiceError> BrowserOutgoingVoice::start(const std::string& id,
                                                                    const std::string& account) {
    if (state_ != "idle") {
        return refuse("已有语音操作，请先完成或取消。");
    }
    // Ownership is taken before the style is resolved, so clear must undo it on a refusal.
    owner_ = id;
    account_ = account;
    state_ = "starting";
    failure_.clear();
    if (auto resolved = resolveStyle(); !resolved) {
        // Left "starting", the operation would shut every other session out with nothing to expire it.
        clear();
        return Unexpected(std::move(resolved.error()));
    }
    recorder_ = services_.makeRecorder();
    // Recorder callbacks hold the object weakly, so they do nothing once it is gone.
    const std::weak_ptr<BrowserOutgoingVoice> weak = weak_from_this();
    recorder_->onLimit = [weak] {
        if (const auto self = weak.lock()) {
            self->state_ = "limit";
        }
    };
    recorder_->onFailure = [weak](const std::string& message) {
        if (const auto self = weak.lock()) {
            self->failure_ = message;
            self->state_ = "error";
        }
    };
    // The start callback also checks the owner and account, so a late callback from a cancelled
    // recording cannot change a newer operation.
    recorder_->start([weak, id, account](Expected<void, OverlayFailure> started) {
        const auto self = weak.lock();
        if (!self || self->owner_ != id || self->account_ != account) {
            return;
        }
        if (started) {
            self->state_ = "recording";
        } else {
            self->failure_ = started.error().errorDescription();
            self->state_ = "error";
        }
    });
    // Answers at once in the "starting" state; the browser learns of "recording" or "error" by
    // polling.
    return reply(id, "start", {});
}

Expected<void, BrowserVoiceError> BrowserOutgoingVoice::finish(const std::string& id) {
    if (!isOneOf(kFinishable, state_) || !recorder_) {
        return refuse("当前没有可完成的录音。");
    }
    // On a successful read the recorder is already released; a failed read leaves it for the
    // cancel below.
    auto pcm = finishedRecording();
    auto accepted =
        pcm ? translate(std::move(*pcm), id) : Expected<void, BrowserVoiceError>(Unexpected(pcm.error()));
    if (!accepted) {
        // The recording is over either way: an operation left "recording" with nothing recording would wait
        // for a finish that can never succeed.
        if (recorder_) {
            recorder_->cancel();
            recorder_.reset();
        }
        // The error is both stored for later polls and returned to this request.
        failure_ = session::browserVoiceErrorText(accepted.error());
        failureCode_.clear();
        state_ = "error";
        return Unexpected(std::move(accepted.error()));
    }
    return {};
}

Expected<QByteArray, BrowserVoiceError> BrowserOutgoingVoice::finishedRecording() {
    // finish yields the recorder's file; readWholeFile reports a missing file as an empty value,
    // which is refused as ENOENT.
    auto file = recorder_->finish();
    if (!file) {
        return recorderFailure(std::move(file.error()));
    }
    const auto bytes = platform::readWholeFile(*file);
    if (!bytes) {
        return refuse(platform::errorText(bytes.error()));
    }
    if (!*bytes) {
        return refuse(platform::errorText(ENOENT));
    }
    // pcmWave is limited to 180 s of audio; the result must be 16 kHz mono with at least one
    // sample.
    const auto wave = common::pcmWave(**bytes, kLongestRecording, false);
    if (!wave || wave->rate != kRecordingRate || wave->channels != 1 || wave->samples.empty() ||
        wave->samples.size() / 2 > kMaximumRecordingFrames) {
        return refuse("录音格式无效。");
    }
    // size / 2 * 2 drops an odd trailing byte, so the PCM always holds whole 16-bit samples.
    QByteArray pcm(wave->samples.data(), static_cast<qsizetype>(wave->samples.size() / 2 * 2));
    recorder_->cancel();
    recorder_.reset();
    return pcm;
}

Expected<void, BrowserVoiceError> BrowserOutgoingVoice::translate(QByteArray pcm, const std::string& id) {
    const bool clone = voiceStyle_ == "clone";
    const qsizetype bytes = pcm.size();
    // For example, a 1.2 s clone recording of 38400 bytes is refused, while the same recording in
    // any other style passes the 16000-byte minimum.
    if (bytes < (clone ? kCloneMinimumBytes : kMinimumBytes) || bytes > kMaximumBytes || bytes % 2 != 0) {
        return refuse(clone ? "克隆音色需要至少 3 秒清晰录音。" : "请至少录制半秒语音。");
    }
    if (isSilent(pcm)) {
        return refuse("本条录音没有检测到清晰声音，请检查麦克风后重录。");
    }
    // operation_ keeps the cancellation token, so clear can cancel the translation; the coroutine
    // is not awaited and reports back through state_.
    state_ = "processing";
    operation_ = std::make_shared<SpeechCancellation>();
    (void)awaitTranslation(weak_from_this(), services_.translate, std::move(pcm), voiceStyle_, id,
                           operation_);
    return {};
}

Expected<void, BrowserVoiceError> BrowserOutgoingVoice::resolveStyle() {
    // A missing or non-object setting, or a non-string style, leaves "app".
    auto settings = services_.preferences.value(kSettingsKey).value_or(json::object());
    std::string style = "app";
    if (settings.is_object()) {
        if (const auto found = settings.find("outgoingVoiceStyle");
            found != settings.end() && found->is_string()) {
            style = found->get<std::string>();
        }
    }
    if (style == "app") {
        const auto own = services_.appVoiceStyle ? services_.appVoiceStyle() : std::nullopt;
        // "app" defers to the registered controller's voice style and falls back to "clone" when
        // there is none, or when it is not a string.
        style = own && own->is_string() ? own->get<std::string>() : "clone";
    }
    voiceStyle_ = style;
    // For example, a stored "whisper" is refused here.
    if (!isOneOf(kStyles, voiceStyle_)) {
        return refuse("译音音色设置无效。");
    }
    return {};
}

Expected<JsonObject, BrowserVoiceError> BrowserOutgoingVoice::reply(const std::string& id,
                                                                    const std::string& command,
                                                                    const JsonObject& payload) {
    // The previous timer is stopped before a new one starts, so only the latest reply's expiry can
    // clear the operation.
    if (expiry_) {
        expiry_->stop();
    }
    expiry_ = std::make_shared<platform::StopFlag>();
    (void)expire(weak_from_this(), *services_.clock,
                 isOneOf(kActiveRecording, state_) ? kRecordingExpiry : kExpiry, expiry_, id);

    JsonObject answer{{"state", state_},
                      {"voiceStyle", voiceStyle_},
                      {"minimumSeconds", voiceStyle_ == "clone" ? 3.0 : 0.5}};
    if (recorder_) {
        answer["seconds"] = recorder_->elapsed();
        answer["level"] = recorder_->level();
    } else {
        answer["seconds"] = 0;
        answer["level"] = 0;
    }
    if (state_ == "error") {
        answer["error"] = failure_;
        answer["code"] = failureCode_;
    }
    if (state_ == "preview") {
        answer["bytes"] = audio_.size();
        answer["mimeType"] = "audio/wav";
        if (command == "read") {
            // A read needs an offset inside the audio; for 400000 bytes, reads go 0 → 192000 →
            // 384000 → 400000, and a read at 400000 is invalid.
            const auto offset = common::unsignedMember(payload, "offset");
            if (!offset || *offset >= audio_.size()) {
                return invalidRequest();
            }
            const std::size_t first = *offset;
            const std::size_t end = std::min(first + kReadChunkBytes, audio_.size());
            answer["audioBase64"] =
                QByteArray::fromRawData(audio_.data() + first, static_cast<qsizetype>(end - first))
                    .toBase64()
                    .toStdString();
            answer["nextOffset"] = end;
        }
    }
    return answer;
}

QCoro::Task<> BrowserOutgoingVoice::expire(std::weak_ptr<BrowserOutgoingVoice> voice, platform::Clock& clock,
                                           std::chrono::seconds delay,
                                           std::shared_ptr<platform::StopFlag> stop, std::string id) {
    co_await clock.sleepUnlessStopped(delay, stop);
    // A stopped flag means a newer reply, or a clear, replaced this timer, so it exits without
    // clearing.
    if (stop->stopped()) {
        co_return;
    }
    // The owner check keeps an expiry from clearing an operation that a different session owns.
    if (const auto self = voice.lock(); self && self->owner_ == id) {
        self->clear();
    }
}

QCoro::Task<> BrowserOutgoingVoice::awaitTranslation(std::weak_ptr<BrowserOutgoingVoice> voice,
                                                     Translate translate, QByteArray pcm, std::string style,
                                                     std::string id,
                                                     std::shared_ptr<SpeechCancellation> cancellation) {
    // The translation starts before the first suspension, so pcm and style move into it at once.
    auto translating = translate(std::move(pcm), std::move(style), cancellation);
    auto speech = co_await std::move(translating);
    const auto self = voice.lock();
    // The result is dropped if the object is gone, if clear cancelled the token, or if ownership
    // changed meanwhile.
    if (!self || cancellation->cancelled() || self->owner_ != id) {
        co_return;
    }
    if (speech) {
        self->audio_ = std::move(*speech);
        self->state_ = "preview";
        co_return;
    }
    // Only platform errors carry a code; any other error leaves the code empty.
    const auto* code = std::get_if<account::PlatformError>(&speech.error());
    self->failure_ = "语音翻译失败：" + session::browserVoiceErrorText(speech.error());
    self->failureCode_ = code != nullptr ? code->code : std::string();
    self->state_ = "error";
}

}  // namespace vexilo::browser
