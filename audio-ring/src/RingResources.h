// Owners of a ring's file descriptor and of its shared mapping.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "RingFormat.h"

namespace vexilo::audio_ring {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }

  private:
    int descriptor_ = -1;
};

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
