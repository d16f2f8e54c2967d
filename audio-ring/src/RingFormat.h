// Layout of the ring file shared by the writer and the readers, and the encoding of one slot.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vexilo::audio_ring {

inline constexpr std::uint64_t kMagic = 0x5658415544494F31;  // "VXAUDIO1" read as a big-endian word
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kSampleRate = 48000;
inline constexpr std::uint64_t kCapacityFrames = 262144;
inline constexpr std::uint64_t kSlotMask = kCapacityFrames - 1;
inline constexpr std::uint64_t kLeadFrames = 2400;         // 50 ms
inline constexpr std::uint64_t kHorizonFrames = 192000;    // 4 s
inline constexpr std::uint64_t kStalenessFrames = 192000;  // 4 s
inline constexpr std::size_t kPrefaultStride = 4096;

// Little-endian, naturally aligned: the layout every process that maps the file relies on.
struct RingHeader {
    std::uint64_t magic;
    std::uint32_t version;
    std::uint32_t sampleRate;
    std::uint64_t lastWriteFrame;
    std::uint32_t active;
    std::uint32_t generation;
};

struct RingFile {
    RingHeader header;
    std::uint64_t slots[kCapacityFrames];
};

inline constexpr std::size_t kHeaderSize = sizeof(RingHeader);
inline constexpr std::size_t kFileSize = sizeof(RingFile);
static_assert(std::endian::native == std::endian::little, "the ring file is little-endian");
static_assert(kHeaderSize == 32 && kFileSize == 2097184, "the ring file layout is fixed");
static_assert(offsetof(RingHeader, lastWriteFrame) == 16 && offsetof(RingHeader, generation) == 28);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free, "slots are single 64-bit accesses");

// Other processes touch the mapping concurrently, so every shared field is accessed atomically. A reader's
// mapping is read-only; an atomic load never writes, so casting away const there is sound.
template <typename T>
std::atomic_ref<T> shared(T& field) {
    return std::atomic_ref<T>(field);
}
template <typename T>
std::atomic_ref<T> shared(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field));
}

// NaN and infinities become silence, everything else is clamped to full scale.
inline float sanitizeSample(float sample) {
    if ((std::bit_cast<std::uint32_t>(sample) & 0x7FFFFFFFU) > 0x7F7FFFFFU) {
        return 0.0F;
    }
    return std::clamp(sample, -1.0F, 1.0F);
}

// A slot carries the low 32 bits of its frame number above the sample's bit pattern.
inline std::uint64_t encodeSlot(std::uint64_t frame, float sample) {
    return (frame << 32) | std::bit_cast<std::uint32_t>(sample);
}
inline std::uint32_t slotStamp(std::uint64_t slot) {
    return static_cast<std::uint32_t>(slot >> 32);
}
inline float slotSample(std::uint64_t slot) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(slot));
}

}  // namespace vexilo::audio_ring
