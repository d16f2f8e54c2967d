/// \file
/// The BlackHole 2ch route. Each accepted packet carries the epoch it was accepted in (its token); a stop or
/// reset moves the epoch, so work and failures of packets taken before it are dropped and never reported.
#include "app/media/outputs/LoopbackOutput.h"

#include <algorithm>

#include "app/media/outputs/SpeechPacket.h"

namespace vexilo::media {

using platform::audio::AudioFormat;
using platform::audio::PlaybackError;
using platform::audio::PlaybackStream;
using platform::audio::SampleType;

namespace {

// The stream format is interleaved float32 stereo at the output rate; stereoOf supplies the pairs.
constexpr AudioFormat kDeviceFormat{SampleType::float32, kOutputRate, 2};

// Unreachable and refused get their own texts, and failed passes on the server's message.
std::string failureText(const PlaybackError& error) {
    switch (error.reason) {
        case PlaybackError::Reason::serverUnreachable:
            return "虚拟音频输出单元不可用";
        case PlaybackError::Reason::refused:
            return "选择 BlackHole 失败（" + std::to_string(error.code) + "）";
        case PlaybackError::Reason::failed:
            break;
    }
    return error.message;
}

// Copies each mono sample to both channels, so mono {a, b} becomes {a, a, b, b}, twice the length.
std::vector<float> stereoOf(const std::vector<float>& mono) {
    std::vector<float> stereo(mono.size() * 2);
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        stereo[frame * 2] = mono[frame];
        stereo[frame * 2 + 1] = mono[frame];
    }
    return stereo;
}

}  // namespace

// Built as a shared_ptr because schedule and the write callback capture weak_from_this.
std::shared_ptr<LoopbackOutput> LoopbackOutput::make(platform::audio::AudioServer& server,
                                                     LoopbackDevice device,
                                                     std::shared_ptr<StatusLine> status) {
    return std::shared_ptr<LoopbackOutput>(new LoopbackOutput(server, std::move(device), std::move(status)));
}

LoopbackOutput::LoopbackOutput(platform::audio::AudioServer& server, LoopbackDevice device,
                               std::shared_ptr<StatusLine> status)
    : server_(server), device_(std::move(device)), status_(std::move(status)) {}

std::string LoopbackOutput::availability() const {
    return "通话麦克风：" + device_.name + " · 已检测到设备，请在通话应用中选择";
}

// queuedFrames_ counts frames admitted and not yet released by a write callback or returned on
// failure. A packet is admitted only if it keeps that count within kTwoSecondsOfFrames. append
// also sets accepting_, so a packet after stop starts accepting again.
void LoopbackOutput::append(const QByteArray& pcm, int sampleRate) {
    if (!isSpeechPacket(pcm, sampleRate)) {
        return;
    }
    const std::uint64_t frames = outputFrames(pcm, sampleRate);
    std::lock_guard lock(admission_);
    accepting_ = true;
    if (queuedFrames_ + frames <= kTwoSecondsOfFrames) {
        queuedFrames_ += frames;
        overflowReported_ = false;
        // The token is the epoch at admission; publish drops the packet if a stop moved it.
        schedule([pcm, sampleRate, frames, token = epoch_](LoopbackOutput& output) {
            output.publish(pcm, sampleRate, frames, token);
        });
        return;
    }
    // The newest packet is the one dropped; the text once per overflow.
    if (!std::exchange(overflowReported_, true)) {
        schedule([](LoopbackOutput& output) { output.status_->report("通话译音队列已满，已丢弃过期音频"); });
    }
}

void LoopbackOutput::start() {
    std::lock_guard lock(admission_);
    accepting_ = true;
    schedule([](LoopbackOutput& output) { output.status_->report(output.availability()); });
}

// Moving the epoch turns every queued publish and release of older tokens into a no-op, and the
// frame budget restarts at zero.
void LoopbackOutput::stop() {
    std::unique_ptr<PlaybackStream> silenced;
    {
        std::lock_guard lock(admission_);
        accepting_ = false;
        ++epoch_;
        queuedFrames_ = 0;
        overflowReported_ = false;
        silenced = std::move(stream_);
    }
    // The stream is destroyed after admission_ is released, keeping its teardown out of the
    // critical section.
    silenced.reset();
    // The resampler is used only by publish on the queue, so it is reset there too.
    schedule([](LoopbackOutput& output) {
        output.resampler_.reset();
        output.status_->report(output.availability());
    });
}

// Here reset closes the stream exactly as stop does.
void LoopbackOutput::reset() {
    stop();
}

void LoopbackOutput::waitUntilIdle() {
    queue_.barrier();
}

void LoopbackOutput::schedule(std::function<void(LoopbackOutput&)> work) {
    queue_.async([weak = weak_from_this(), work = std::move(work)] {
        if (const auto output = weak.lock()) {
            work(*output);
        }
    });
}

bool LoopbackOutput::current(std::uint64_t token) {
    std::lock_guard lock(admission_);
    return accepting_ && token == epoch_;
}

// On success the frames stay counted until the stream calls back. On failure they go back to the
// budget unless a stop already zeroed it, and in that case nothing is reported.
void LoopbackOutput::publish(const QByteArray& pcm, int rate, std::uint64_t frames, std::uint64_t token) {
    if (!current(token)) {
        return;
    }
    const auto failure = play(pcm, rate, frames, token);
    if (!failure) {
        return;
    }
    {
        std::lock_guard lock(admission_);
        if (token != epoch_) {
            return;
        }
        // min keeps the count from wrapping below zero.
        queuedFrames_ -= std::min(queuedFrames_, frames);
    }
    status_->report("通话麦克风输出失败：" + *failure);
}

std::optional<std::string> LoopbackOutput::play(const QByteArray& pcm, int rate, std::uint64_t frames,
                                                std::uint64_t token) {
    const auto mono = resampler_.convert(pcm, rate);
    if (!mono) {
        return "无法创建译音缓冲区";
    }
    const std::vector<float> stereo = stereoOf(*mono);
    bool needsStream = false;
    {
        std::lock_guard lock(admission_);
        needsStream = stream_ == nullptr || !stream_->running();
    }
    // The server call runs without the lock held; the epoch is checked again afterwards.
    if (needsStream) {
        // A stream that died (its device gone, the server restarted) is replaced by the next packet.
        auto started = server_.play(device_.uid, kDeviceFormat);
        if (!started) {
            return failureText(started.error());
        }
        // Declared before the lock guard, so the replaced stream is destroyed after the lock is
        // released.
        std::unique_ptr<PlaybackStream> replaced;
        std::lock_guard lock(admission_);
        // A stop during the start makes the new stream be discarded without a failure report.
        if (!accepting_ || token != epoch_) {
            return std::nullopt;
        }
        replaced = std::exchange(stream_, std::move(*started));
    }
    {
        std::lock_guard lock(admission_);
        // Checked again because the lock was released in between, and a stop may have taken the
        // stream.
        if (!accepting_ || token != epoch_ || stream_ == nullptr) {
            return std::nullopt;
        }
        // The callback posts release onto the queue through a weak reference, returning the frames
        // to the budget.
        stream_->write(stereo, [queue = &queue_, weak = weak_from_this(), frames, token] {
            queue->async([weak, frames, token] {
                if (const auto output = weak.lock()) {
                    output->release(frames, token);
                }
            });
        });
    }
    status_->report("通话麦克风正在输出：" + device_.name);
    return std::nullopt;
}

// Tokens from before a stop are ignored, since that stop already zeroed the count.
void LoopbackOutput::release(std::uint64_t frames, std::uint64_t token) {
    std::lock_guard lock(admission_);
    if (token == epoch_) {
        queuedFrames_ -= std::min(queuedFrames_, frames);
    }
}

}  // namespace vexilo::media
