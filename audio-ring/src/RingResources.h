// The owner of a ring's shared mapping.
#pragma once

#include <sys/mman.h>

#include <utility>

#include "RingFormat.h"

namespace vexilo::audio_ring {

// A mapping of the whole ring file.
class RingMapping {
  public:
    RingMapping() = default;
    explicit RingMapping(RingFile* ring) : ring_(ring) {}
    RingMapping(RingMapping&& other) noexcept : ring_(std::exchange(other.ring_, nullptr)) {}
    RingMapping& operator=(RingMapping&& other) noexcept {
        std::swap(ring_, other.ring_);
        return *this;
    }
    RingMapping(const RingMapping&) = delete;
    RingMapping& operator=(const RingMapping&) = delete;
    ~RingMapping() {
        if (ring_ != nullptr) {
            ::munmap(ring_, kFileSize);
        }
    }

    RingFile* get() const { return ring_; }
    // Gives the mapping up for good: readers keep theirs for the life of the process.
    RingFile* release() { return std::exchange(ring_, nullptr); }

  private:
    RingFile* ring_ = nullptr;
};

}  // namespace vexilo::audio_ring
