// The single writer: positions samples on the frame clock ahead of the readers.
#include <algorithm>
#include <cerrno>
#include <new>

#include "HostClock.h"
#include "RingFileAccess.h"
#include "vexilo/audio_ring.h"

using vexilo::audio_ring::RingMapping;

struct vx_audio_handle {
    vexilo::platform::UniqueDescriptor
        descriptor;  // holds the exclusive writer lock; closed after the mapping is gone
    RingMapping mapping;
    std::uint64_t cursor = 0;  // next frame to write; 0 until the first write positions it
};

namespace vexilo::audio_ring {
namespace {

thread_local std::int32_t lastError = 0;

// Readers that see `active` 0 or a changed generation drop what they read, so both are published
// before the slots are cleared.
void clearRing(vx_audio_handle& handle) {
    RingFile& ring = *handle.mapping.get();
    shared(ring.header.active).store(0, std::memory_order_relaxed);
    shared(ring.header.generation).fetch_add(1, std::memory_order_acq_rel);
    std::atomic_thread_fence(std::memory_order_release);
    for (std::uint64_t& slot : ring.slots) {
        shared(slot).store(0, std::memory_order_relaxed);
    }
    handle.cursor = 0;
}

// The 32-bit stamps would alias once the frame clock crosses a multiple of 2^32 frames.
bool crossesStampEpoch(std::uint64_t cursor, std::uint64_t target) {
    return cursor != 0 && ((cursor ^ target) >> 32) != 0;
}

}  // namespace
}  // namespace vexilo::audio_ring

extern "C" {

vx_audio_handle* vx_audio_open(const char* path) {
    using namespace vexilo::audio_ring;
    OpenedRing opened = openRing(path, Access::Writer);
    if (opened.error != 0) {
        lastError = opened.error;
        return nullptr;
    }
    auto* handle =
        new (std::nothrow) vx_audio_handle{std::move(opened.descriptor), std::move(opened.mapping)};
    if (handle == nullptr) {
        lastError = ENOMEM;
        return nullptr;
    }
    clearRing(*handle);
    lastError = 0;
    return handle;
}

int32_t vx_audio_last_error(void) {
    return vexilo::audio_ring::lastError;
}

void vx_audio_reset(vx_audio_handle* handle) {
    if (handle != nullptr) {
        vexilo::audio_ring::clearRing(*handle);
    }
}

size_t vx_audio_write(vx_audio_handle* handle, const float* samples, size_t count) {
    using namespace vexilo::audio_ring;
    if (handle == nullptr || samples == nullptr || count == 0) {
        return 0;
    }
    const std::uint64_t now = clockFrame();
    const std::uint64_t target = now + kLeadFrames;
    if (crossesStampEpoch(handle->cursor, target)) {
        clearRing(*handle);
    }
    // A writer that fell behind restarts 50 ms ahead; the frames it skipped stay silent.
    handle->cursor = std::max(handle->cursor, target);
    const std::uint64_t horizon = now + kHorizonFrames;
    if (handle->cursor >= horizon) {
        return 0;
    }
    const std::size_t accepted = std::min<std::uint64_t>(count, horizon - handle->cursor);
    RingFile& ring = *handle->mapping.get();
    for (std::size_t j = 0; j < accepted; ++j) {
        const std::uint64_t frame = handle->cursor + j;
        shared(ring.slots[frame & kSlotMask])
            .store(encodeSlot(frame, sanitizeSample(samples[j])), std::memory_order_relaxed);
    }
    handle->cursor += accepted;
    shared(ring.header.lastWriteFrame).store(now, std::memory_order_relaxed);
    shared(ring.header.active).store(1, std::memory_order_release);
    return accepted;
}

void vx_audio_close(vx_audio_handle* handle) {
    if (handle == nullptr) {
        return;
    }
    vexilo::audio_ring::clearRing(*handle);
    delete handle;
}
}
