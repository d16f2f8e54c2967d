/// \file
/// The capture thread converts and measures; the writer thread owns the file descriptor and its count of
/// written bytes, which the owner reads only after a barrier.
#include "app/whatsapp/voice/NativeMicrophoneCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "app/whatsapp/voice/VoiceLevelMeter.h"
#include "app/whatsapp/voice/VoiceRecorderTexts.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "platform/audio/AudioConverter.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/SerialQueue.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::whatsapp {

using platform::audio::AudioBuffer;
using platform::audio::AudioConverter;

// Held strongly by the owner and by the capture handler, and weakly by each queued write, so a
// write that runs after both are gone does nothing.
struct NativeMicrophoneCapture::Shared {
    explicit Shared(platform::UniqueDescriptor descriptor) : file(std::move(descriptor)) {}

    // Writer thread only (and the owner after a barrier).
    platform::UniqueDescriptor file;
    // Data bytes actually written after the header; finish puts this count into the header.
    std::uint64_t written = 0;
    // The errno of the first failed write; once set, later queued writes are skipped, so the file
    // stops where the failure happened.
    int writeError = 0;

    // Capture thread only.
    std::unique_ptr<AudioConverter> converter;

    // Set by the owner, read by the capture thread at each block.
    std::atomic<bool> paused = false;
    // Bytes handed to the writer, counted when queued rather than when written, so limitReached
    // turns true as soon as the last block is accepted.
    std::atomic<std::uint64_t> accepted = 0;
    VoiceLevelMeter meter;
    // Last, so it is destroyed first: its remaining work still finds the file.
    platform::SerialQueue writer{"app.vexilo.voice"};
};

namespace {

// Never returns 0, which writeError and finish would read as success: a failure that left errno at
// zero, such as a write that wrote nothing, becomes EIO.
int captureError() {
    return errno == 0 ? EIO : errno;
}

// Loops until every byte is written, retrying after EINTR; with an offset it uses pwrite at offset
// plus the bytes done, which leaves the file position where the appends left it.
bool writeAll(int descriptor, const char* bytes, std::size_t size, off_t offset = -1) {
    std::size_t done = 0;
    while (done < size) {
        const auto count =
            offset < 0 ? ::write(descriptor, bytes + done, size - done)
                       : ::pwrite(descriptor, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// The largest absolute value among the little-endian 16-bit samples; -32768 yields 32768, and an
// odd trailing byte is ignored.
std::uint32_t peakOf(const QByteArray& pcm) {
    std::uint32_t peak = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
    for (qsizetype at = 0; at + 1 < pcm.size(); at += 2) {
        const auto sample = static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
        peak = std::max(peak, static_cast<std::uint32_t>(std::abs(static_cast<int>(sample))));
    }
    return peak;
}

}  // namespace

QCoro::Task<Expected<std::unique_ptr<NativeMicrophoneCapture>, OverlayFailure>>
NativeMicrophoneCapture::start(platform::audio::AudioServer& server, std::filesystem::path file) {
    const auto cannotStart = Unexpected(OverlayFailure(recorder_text::kCannotStart, std::nullopt));
    platform::UniqueDescriptor descriptor(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!descriptor.valid()) {
        co_return Unexpected(OverlayFailure(platform::errorText(captureError()), std::nullopt));
    }
    // The header first records zero data bytes so that appended audio follows it; finish rewrites
    // it in place with the real count.
    const std::string header = voiceWAVHeader(0);
    if (!writeAll(descriptor.get(), header.data(), header.size())) {
        co_return Unexpected(OverlayFailure(platform::errorText(captureError()), std::nullopt));
    }
    const auto index = server.defaultSource();
    const auto sources = server.sources();
    // With no default source the predicate is false for every candidate, so that case also ends in
    // cannotStart.
    const auto source = std::find_if(sources.begin(), sources.end(), [&](const auto& candidate) {
        return index && candidate.index == *index;
    });
    if (source == sources.end()) {
        co_return cannotStart;
    }
    auto shared = std::make_shared<Shared>(std::move(descriptor));
    shared->converter = AudioConverter::make(source->format, platform::audio::kSpeechFormat);
    if (!shared->converter) {
        co_return cannotStart;
    }
    // A named handler, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
    platform::audio::AudioServer::BufferHandler onBuffer = [shared](const AudioBuffer& buffer) {
        deliver(shared, buffer);
    };
    auto stream = co_await server.record(source->name, source->format, std::move(onBuffer));
    if (!stream) {
        co_return cannotStart;
    }
    co_return std::unique_ptr<NativeMicrophoneCapture>(
        new NativeMicrophoneCapture(shared, std::move(*stream)));
}

// Paused blocks are dropped before conversion, so they are neither measured nor stored; the
// converter is used only on this thread.
void NativeMicrophoneCapture::deliver(const std::shared_ptr<Shared>& shared, const AudioBuffer& buffer) {
    if (shared->paused) {
        return;
    }
    QByteArray pcm = shared->converter->convert(buffer);
    if (pcm.isEmpty()) {
        return;
    }
    shared->meter.add(peakOf(pcm));
    // Only this thread adds, so the room read here stays the room.
    const auto accepted = shared->accepted.load();
    // With 5,759,000 bytes accepted and a 3,200-byte block, room is 1,000 and the block is cut to
    // 1,000; once the limit is reached each block is still measured, then returns.
    const auto room = kVoiceRecordingLimitBytes - std::min(accepted, kVoiceRecordingLimitBytes);
    const auto taken = std::min<std::uint64_t>(room, static_cast<std::uint64_t>(pcm.size()));
    if (taken == 0) {
        return;
    }
    shared->accepted.store(accepted + taken);
    pcm.truncate(static_cast<qsizetype>(taken));
    // The write runs on the writer queue and holds only a weak reference, so queued work never
    // keeps Shared alive; the block's bytes move into the task.
    shared->writer.async([weak = std::weak_ptr(shared), pcm = std::move(pcm)] {
        const auto owner = weak.lock();
        if (!owner || owner->writeError != 0) {
            return;
        }
        if (!writeAll(owner->file.get(), pcm.constData(), static_cast<std::size_t>(pcm.size()))) {
            owner->writeError = captureError();
            return;
        }
        owner->written += static_cast<std::uint64_t>(pcm.size());
    });
}

NativeMicrophoneCapture::NativeMicrophoneCapture(std::shared_ptr<Shared> shared,
                                                 std::unique_ptr<platform::audio::RecordStream> stream)
    : shared_(std::move(shared)), stream_(std::move(stream)) {}

NativeMicrophoneCapture::~NativeMicrophoneCapture() {
    // The stream goes first so no further block can queue a write, then the barrier waits for
    // queued writes before Shared may be released.
    stream_.reset();
    shared_->writer.barrier();
}

void NativeMicrophoneCapture::setPaused(bool paused) {
    shared_->paused = paused;
}

bool NativeMicrophoneCapture::ended() const {
    return stream_ && stream_->ended();
}

bool NativeMicrophoneCapture::limitReached() const {
    return shared_->accepted.load() >= kVoiceRecordingLimitBytes;
}

double NativeMicrophoneCapture::readLevel() {
    return shared_->meter.read();
}

double NativeMicrophoneCapture::maximumLevel() const {
    return shared_->meter.maximum();
}

Expected<void, int> NativeMicrophoneCapture::finish() {
    stream_.reset();
    // The barrier settles written and writeError so this thread may read them; the header is then
    // rewritten at offset 0 with the final count, 5,760,000 for a full 180 s, and the file is
    // synced.
    shared_->writer.barrier();
    if (shared_->writeError != 0) {
        return Unexpected(shared_->writeError);
    }
    const std::string header = voiceWAVHeader(shared_->written);
    if (!writeAll(shared_->file.get(), header.data(), header.size(), 0) ||
        ::fsync(shared_->file.get()) != 0) {
        return Unexpected(captureError());
    }
    return {};
}

}  // namespace vexilo::whatsapp
