/// \file
/// Route choice and status for the call output. Device identifiers are the audio server's device names.
#include "app/media/outputs/CallAudioOutput.h"

#include <algorithm>

namespace vexilo::media {

using platform::audio::AudioServer;

namespace {

constexpr const char* kOwnMicrophoneUID = "VexiloMicrophoneDevice_UID";
constexpr const char* kBlackHoleUID = "BlackHole2ch_UID";

}  // namespace

CallAudioOutput::CallAudioOutput(AudioServer& server) : usingNativeInput_(nativeInputAvailable(server)) {
    const auto device = usingNativeInput_ ? std::nullopt : discover(server);
    if (device) {
        loopback_ = LoopbackOutput::make(server, *device, status_);
        return;
    }
    fallback_ = AudioOutput::make();
    fallback_->setOnStatus([status = status_](const std::string& text) { status->report(text); });
}

bool CallAudioOutput::nativeInputAvailable(AudioServer& server) {
    // The device counts with input channels and no output channels. A sink of that name has outputs, and a
    // sink's monitor is the loop of an output, not a microphone.
    const auto sinks = server.sinks();
    unsigned inputs = 0;
    for (const auto& source : server.sources()) {
        const bool monitor = std::any_of(sinks.begin(), sinks.end(),
                                         [&](const auto& sink) { return sink.monitorSource == source.name; });
        if (source.name == kOwnMicrophoneUID && !monitor) {
            inputs += source.format.channels;
        }
    }
    unsigned outputs = 0;
    for (const auto& sink : sinks) {
        if (sink.name == kOwnMicrophoneUID) {
            outputs += sink.format.channels;
        }
    }
    return inputs > 0 && outputs == 0;
}

std::optional<LoopbackDevice> CallAudioOutput::discover(AudioServer& server) {
    // A sink's monitor, its input side, has as many channels as the sink.
    for (const auto& sink : server.sinks()) {
        if (sink.name == kBlackHoleUID && sink.format.channels >= 2) {
            return LoopbackDevice{sink.index, sink.name,
                                  sink.description.empty() ? "BlackHole 2ch" : sink.description};
        }
    }
    return std::nullopt;
}

std::string CallAudioOutput::availability() const {
    if (usingNativeInput_) {
        return "通话麦克风：Vexilo Microphone · 已检测到设备，请在通话应用中选择";
    }
    if (loopback_) {
        return loopback_->availability();
    }
    return "未找到 BlackHole 2ch，将尝试 Vexilo 音频组件";
}

void CallAudioOutput::setOnStatus(StatusLine::Handler handler) {
    status_->setHandler(std::move(handler));
    status_->report(availability());
}

void CallAudioOutput::append(const QByteArray& pcm, int sampleRate) {
    if (loopback_) {
        loopback_->append(pcm, sampleRate);
        return;
    }
    fallback_->append(pcm, sampleRate);
}

void CallAudioOutput::start() {
    if (loopback_) {
        loopback_->start();
        return;
    }
    fallback_->start();
}

void CallAudioOutput::stop() {
    if (loopback_) {
        loopback_->stop();
        return;
    }
    fallback_->stop();
}

void CallAudioOutput::reset() {
    if (loopback_) {
        loopback_->reset();
        return;
    }
    fallback_->reset();
}

void CallAudioOutput::waitUntilIdle() {
    if (loopback_) {
        loopback_->waitUntilIdle();
        return;
    }
    fallback_->waitUntilIdle();
}

}  // namespace vexilo::media
