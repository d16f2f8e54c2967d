/// \file
/// The ring writer. Ring calls on the handle are made under the admission lock, so they never overlap, and a
/// packet is written only if its epoch is still current after conversion: nothing accepted before a stop or
/// reset reaches the ring after it. Drain passes belong to an epoch too, so a packet accepted after a stop
/// is taken only by a pass queued behind the stop's own work, never written to the ring about to be closed.
#include "app/media/outputs/AudioOutput.h"

#include <algorithm>
#include <cerrno>

#include "app/media/outputs/SpeechPacket.h"
#include "vexilo/audio_ring.h"

namespace vexilo::media {
namespace {

constexpr std::size_t kMaximumBacklogPackets = 256;

}  // namespace

std::string ringOpenStatus(int error) {
    switch (error) {
        case ENOENT:
            return "虚拟麦克风尚未安装";
        case EPERM:
        case EACCES:
            return "虚拟麦克风通道不可访问，请重新安装音频组件";
        case EWOULDBLOCK:
            return "虚拟麦克风正被另一个翻译进程使用";
        default:
            return "虚拟麦克风不可用（系统错误 " + std::to_string(error) + "）";
    }
}

std::shared_ptr<AudioOutput> AudioOutput::make(std::optional<std::string> path) {
    return std::shared_ptr<AudioOutput>(new AudioOutput(std::move(path)));
}

AudioOutput::AudioOutput(std::optional<std::string> path) : path_(std::move(path)) {}

AudioOutput::~AudioOutput() {
    vx_audio_close(writer_);
}

void AudioOutput::setOnStatus(StatusLine::Handler handler) {
    status_.setHandler(std::move(handler));
}

void AudioOutput::append(const QByteArray& pcm, int sampleRate) {
    bool accepting = false;
    {
        std::lock_guard lock(admission_);
        accepting = accepting_;
    }
    if (!accepting) {
        start();
    }
    push(pcm, sampleRate);
}

bool AudioOutput::push(const QByteArray& pcm, int sampleRate) {
    if (!isSpeechPacket(pcm, sampleRate)) {
        return false;
    }
    const std::uint64_t frames = outputFrames(pcm, sampleRate);
    std::lock_guard lock(admission_);
    if (!accepting_) {
        return false;
    }
    // The newest audio wins: a packet of up to 2.0 s always fits once the older ones are gone.
    while (!pending_.empty() &&
           (pendingFrames_ + frames > kTwoSecondsOfFrames || pending_.size() >= kMaximumBacklogPackets)) {
        pendingFrames_ -= pending_.front().frames;
        pending_.pop_front();
    }
    pending_.push_back(Packet{pcm, sampleRate, frames, epoch_});
    pendingFrames_ += frames;
    if (!scheduled_) {
        scheduled_ = true;
        schedule([epoch = epoch_](AudioOutput& output) { output.drainOne(epoch); });
    }
    return true;
}

void AudioOutput::start() {
    std::lock_guard lock(admission_);
    accepting_ = true;
    schedule([](AudioOutput& output) { output.openRing(); });
}

void AudioOutput::stop() {
    stopAccepting();
    schedule([](AudioOutput& output) {
        output.resampler_.reset();
        {
            std::lock_guard lock(output.admission_);
            vx_audio_close(std::exchange(output.writer_, nullptr));
        }
        output.status_.report("虚拟麦克风已停止");
    });
}

void AudioOutput::reset() {
    stopAccepting();
    schedule([](AudioOutput& output) {
        output.resampler_.reset();
        output.status_.report("虚拟麦克风已清空");
    });
}

void AudioOutput::waitUntilIdle() {
    queue_.barrier();
}

AudioOutput::Backlog AudioOutput::backlog() {
    std::lock_guard lock(admission_);
    return {pending_.size(), pendingFrames_};
}

void AudioOutput::setBeforeWriteForTesting(std::function<void()> hook) {
    beforeWrite_ = std::move(hook);
}

void AudioOutput::schedule(std::function<void(AudioOutput&)> work) {
    queue_.async([weak = weak_from_this(), work = std::move(work)] {
        if (const auto output = weak.lock()) {
            work(*output);
        }
    });
}

void AudioOutput::stopAccepting() {
    std::lock_guard lock(admission_);
    accepting_ = false;
    ++epoch_;
    pending_.clear();
    pendingFrames_ = 0;
    // Passes queued before this are stale; the next packet queues a pass behind the work queued now.
    scheduled_ = false;
    // The reader hears silence at once.
    vx_audio_reset(writer_);
}

void AudioOutput::openRing() {
    {
        std::lock_guard lock(admission_);
        if (writer_ != nullptr) {
            return;
        }
    }
    vx_audio_handle* opened = vx_audio_open(path_ ? path_->c_str() : nullptr);
    const int error = vx_audio_last_error();
    {
        std::lock_guard lock(admission_);
        writer_ = opened;
    }
    status_.report(opened != nullptr ? "虚拟麦克风就绪：Vexilo Microphone" : ringOpenStatus(error));
}

void AudioOutput::drainOne(std::uint64_t epoch) {
    Packet packet;
    {
        std::lock_guard lock(admission_);
        if (epoch != epoch_) {
            return;
        }
        if (!accepting_ || pending_.empty()) {
            scheduled_ = false;
            return;
        }
        packet = std::move(pending_.front());
        pending_.pop_front();
        pendingFrames_ -= std::min(pendingFrames_, packet.frames);
    }
    writePacket(packet);
    schedule([epoch](AudioOutput& output) { output.drainOne(epoch); });
}

void AudioOutput::writePacket(const Packet& packet) {
    {
        std::lock_guard lock(admission_);
        if (!accepting_ || packet.epoch != epoch_ || writer_ == nullptr) {
            return;
        }
    }
    const auto samples = resampler_.convert(packet.pcm, packet.rate);
    if (!samples) {
        status_.report("虚拟麦克风音频转换失败");
        return;
    }
    if (beforeWrite_) {
        beforeWrite_();
    }
    std::size_t written = 0;
    {
        std::lock_guard lock(admission_);
        if (!accepting_ || packet.epoch != epoch_ || writer_ == nullptr) {
            return;
        }
        written = vx_audio_write(writer_, samples->data(), samples->size());
    }
    status_.report(written < samples->size() ? "虚拟麦克风队列已满，已丢弃过期音频" : "虚拟麦克风正在输出");
}

}  // namespace vexilo::media
