/// \file
/// Stand-ins for the browser voice object's microphone and speech translation: a recorder that writes a
/// chosen WAV file when finished, and a translation that waits until the test answers it.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <coroutine>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/voice/BrowserOutgoingVoice.h"
#include "app/whatsapp/voice/VoiceWAV.h"

namespace vexilo::browser::testing {

/// 16-bit little-endian samples of `value` for `bytes` bytes (rounded down to whole samples).
inline QByteArray tone(qsizetype bytes, std::int16_t value) {
    QByteArray pcm(bytes, '\0');
    for (qsizetype i = 0; i + 1 < bytes; i += 2) {
        pcm[i] = static_cast<char>(static_cast<std::uint16_t>(value) & 0xff);
        pcm[i + 1] = static_cast<char>(static_cast<std::uint16_t>(value) >> 8);
    }
    return pcm;
}

/// What the recorders made by one factory share with the test.
struct RecorderScript {
    /// The file finish() writes and names; none: finish fails with `finishFailure`.
    std::optional<std::string> file = whatsapp::voiceWAV(tone(32'000, 1'000).toStdString());
    whatsapp::OverlayFailure finishFailure{"录音文件无法读取。", std::nullopt};
    /// Start completes at once with this; none: the test completes it through `pendingStart`.
    std::optional<Expected<void, whatsapp::OverlayFailure>> startResult =
        Expected<void, whatsapp::OverlayFailure>();
    std::optional<whatsapp::OverlayFailure> resumeFailure;
    double elapsed = 1.25;
    double level = 0.5;

    std::filesystem::path folder;
    BrowserVoiceRecorder::Completion pendingStart;
    BrowserVoiceRecorder* live = nullptr;
    std::vector<std::string> calls;
};

class ScriptedRecorder final : public BrowserVoiceRecorder {
  public:
    explicit ScriptedRecorder(std::shared_ptr<RecorderScript> script) : script_(std::move(script)) {
        script_->live = this;
    }
    ~ScriptedRecorder() override {
        if (script_->live == this) {
            script_->live = nullptr;
        }
    }

    void start(Completion completion) override {
        script_->calls.push_back("start");
        if (script_->startResult) {
            completion(*script_->startResult);
        } else {
            script_->pendingStart = std::move(completion);
        }
    }
    void pause() override { script_->calls.push_back("pause"); }
    Expected<void, whatsapp::OverlayFailure> resume() override {
        script_->calls.push_back("resume");
        if (script_->resumeFailure) {
            return Unexpected(*script_->resumeFailure);
        }
        return {};
    }
    Expected<std::filesystem::path, whatsapp::OverlayFailure> finish() override {
        script_->calls.push_back("finish");
        if (!script_->file) {
            return Unexpected(script_->finishFailure);
        }
        const auto path = script_->folder / "recording.wav";
        std::ofstream(path, std::ios::binary) << *script_->file;
        return path;
    }
    void cancel() override { script_->calls.push_back("cancel"); }
    double elapsed() const override { return script_->elapsed; }
    double level() override { return script_->level; }

  private:
    std::shared_ptr<RecorderScript> script_;
};

/// A translation that stays pending until answer() is called; it remembers what it was asked.
class PendingTranslation {
  public:
    struct Call {
        QByteArray pcm;
        std::string style;
        std::shared_ptr<SpeechCancellation> cancellation;
    };

    BrowserOutgoingVoice::Translate function() {
        return [this](QByteArray pcm, std::string style, std::shared_ptr<SpeechCancellation> cancellation) {
            return wait(std::move(pcm), std::move(style), std::move(cancellation));
        };
    }

    /// Completes the oldest pending call.
    void answer(Expected<std::string, BrowserVoiceError> result) {
        auto [waiter, slot] = waiting_.front();
        waiting_.pop_front();
        slot->emplace(std::move(result));
        waiter.resume();
    }
    bool waiting() const { return !waiting_.empty(); }

    std::vector<Call> calls;

  private:
    using Slot = std::optional<Expected<std::string, BrowserVoiceError>>;
    struct Park {
        std::deque<std::pair<std::coroutine_handle<>, Slot*>>& waiting;
        Slot* slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { waiting.emplace_back(waiter, slot); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<Expected<std::string, BrowserVoiceError>> wait(
        QByteArray pcm, std::string style, std::shared_ptr<SpeechCancellation> cancellation) {
        calls.push_back({std::move(pcm), std::move(style), std::move(cancellation)});
        Slot result;
        co_await Park{waiting_, &result};
        co_return std::move(*result);
    }

    std::deque<std::pair<std::coroutine_handle<>, Slot*>> waiting_;
};

}  // namespace vexilo::browser::testing
