// The readers: a locked read-only mapping and the lock-free read of any run of frames.
#include <algorithm>
#include <cerrno>

#include "HostClock.h"
#include "RingFileAccess.h"
#include "vexilo/audio_ring.h"

namespace vexilo::audio_ring {
namespace {

// The reader handle is the mapping's address, so a cast recovers the file.
const RingFile& ringOf(const vx_audio_ring* ring) {
    return *reinterpret_cast<const RingFile*>(ring);
}

void fillSilence(float* out, std::size_t frames, std::uint32_t channels) {
    std::fill_n(out, frames * channels, 0.0F);
}

}  // namespace
}  // namespace vexilo::audio_ring

extern "C" {

// Returns null with errno set on failure. The released mapping is never unmapped; the descriptor
// closes along with opened, and the mapping stays valid.
const vx_audio_ring* vx_audio_map_reader(const char* path) {
    using namespace vexilo::audio_ring;
    loadClock();
    OpenedRing opened = openRing(path, Access::Reader);
    if (opened.error != 0) {
        errno = opened.error;
        return nullptr;
    }
    return reinterpret_cast<const vx_audio_ring*>(opened.mapping.release());
}

void vx_audio_read_at(const vx_audio_ring* ring, uint64_t frame, float* out, size_t frames,
                      uint32_t channels) {
    using namespace vexilo::audio_ring;
    if (out == nullptr || channels == 0) {
        return;
    }
    // Silence goes in first, so every early return and every unwritten frame leaves silence in the
    // output.
    fillSilence(out, frames, channels);
    if (ring == nullptr) {
        return;
    }
    const RingFile& file = ringOf(ring);
    // The generation is taken before `active`, so a reset that lands between the two loads is seen.
    const std::uint32_t generation = shared(file.header.generation).load(std::memory_order_acquire);
    if (shared(file.header.active).load(std::memory_order_acquire) == 0) {
        return;
    }
    const std::uint64_t lastWriteFrame = shared(file.header.lastWriteFrame).load(std::memory_order_relaxed);
    // With lastWriteFrame 100000 and the clock at 292001, the test is 292000 < 292001: the writer
    // has been quiet for more than 4 s, so the read stays silent.
    if (lastWriteFrame + kStalenessFrames < clockFrame()) {
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        // Frame 262145 uses slot 1 and needs stamp 262145, so a word left in that slot by frame 1
        // is skipped.
        const auto position = static_cast<std::uint32_t>(frame + i);
        const std::uint64_t slot = shared(file.slots[position & kSlotMask]).load(std::memory_order_relaxed);
        if (slotStamp(slot) != position) {
            continue;
        }
        std::fill_n(out + i * channels, channels, sanitizeSample(slotSample(slot)));
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // A clear that ran during the copy changed active or the generation, so the whole read goes
    // back to silence instead of coming out half old and half silent.
    if (shared(file.header.active).load(std::memory_order_relaxed) == 0 ||
        shared(file.header.generation).load(std::memory_order_relaxed) != generation) {
        fillSilence(out, frames, channels);
    }
}
}
