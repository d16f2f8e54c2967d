/// \file
/// Why capture did not start, with the text the user sees: a refused permission or a missing or unusable
/// device. CaptureError adds the audio server's and the system's own failures, passed through unchanged,
/// and the system's failures of compatible audio.
#pragma once

#include <string>
#include <variant>

#include "app/media/CompatibleAudioError.h"
#include "platform/audio/AudioServer.h"

namespace vexilo::media {

class NativeMediaError {
  public:
    enum class Case { denied, unavailable };

    /// The kinds of device a permission covers.
    static constexpr const char* kMicrophone = "麦克风";
    static constexpr const char* kCamera = "摄像头";

    /// Access to `kind` (kMicrophone, kCamera) was refused.
    static NativeMediaError denied(std::string kind) { return {Case::denied, std::move(kind)}; }
    /// `message` is the whole text the user sees.
    static NativeMediaError unavailable(std::string message) {
        return {Case::unavailable, std::move(message)};
    }
    /// No physical microphone to capture, or the requested one is not present.
    static NativeMediaError noPhysicalMicrophone();
    /// The audio server refused to record the chosen microphone with this status.
    static NativeMediaError microphoneSwitchFailed(int status);
    /// The microphone's format cannot be captured or converted.
    static NativeMediaError microphoneFormatUnavailable();
    /// No camera qualifies.
    static NativeMediaError noCamera();
    /// The chosen camera cannot capture video.
    static NativeMediaError cameraNotOpened();
    /// The chosen camera gave no video in the format asked for.
    static NativeMediaError cameraVideoUnavailable();

    Case kind() const { return case_; }
    /// The device kind of `denied`, the complete message of `unavailable`.
    const std::string& payload() const { return payload_; }
    /// The text the user sees.
    std::string description() const;

    friend bool operator==(const NativeMediaError&, const NativeMediaError&) = default;

  private:
    NativeMediaError(Case kind, std::string payload) : case_(kind), payload_(std::move(payload)) {}

    Case case_;
    std::string payload_;
};

/// A system call's failure passed on unchanged: the camera's node could not be opened.
struct SystemError {
    int errorNumber = 0;
    std::string message;  ///< the system's text for errorNumber

    friend bool operator==(const SystemError&, const SystemError&) = default;
};

/// What a failed start gives: our own error, the audio server's error unchanged (a connection lost while
/// the microphone started), the system's (the camera could not be opened) or a system failure of compatible
/// audio. The server's error comes first because Expected<void, E> needs a default E.
using CaptureError =
    std::variant<platform::audio::AudioServerError, NativeMediaError, SystemError, CompatibleAudioError>;

/// The text the user sees for `error`.
std::string describe(const CaptureError& error);

}  // namespace vexilo::media
