/// \file
/// The shared frame channel over open, flock, ftruncate and mmap.
#include "frames/SharedFrameChannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vexilo::media {
namespace {

/// "VXCAM001" read from the most significant byte down.
constexpr std::uint64_t kMagic = 0x565843414D303031;

// These are the byte offsets of the header fields. Bytes 40 to 63 of the 64-byte header are left
// zero by the writer's reset.
constexpr std::size_t kMagicOffset = 0;
constexpr std::size_t kWidthOffset = 8;
constexpr std::size_t kHeightOffset = 12;
constexpr std::size_t kBytesPerRowOffset = 16;
constexpr std::size_t kPixelFormatOffset = 20;
constexpr std::size_t kTimestampOffset = 24;
constexpr std::size_t kSequenceOffset = 32;

// Stores the value least significant byte first, so the file has the same layout whatever the
// host's byte order.
template <class Number>
void store(std::uint8_t* memory, std::size_t offset, Number value) {
    for (std::size_t byte = 0; byte < sizeof(Number); ++byte) {
        memory[offset + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
    }
}

// The inverse of store: bytes are rebuilt from the lowest address upward.
template <class Number>
Number load(const std::uint8_t* memory, std::size_t offset) {
    Number value = 0;
    for (std::size_t byte = 0; byte < sizeof(Number); ++byte) {
        value |= static_cast<Number>(memory[offset + byte]) << (8 * byte);
    }
    return value;
}

/// Holds a lock taken on the file until it goes out of scope.
class HeldLock {
  public:
    // The constructor takes no lock itself; the caller must already hold one, which the destructor
    // then releases.
    explicit HeldLock(int descriptor) : descriptor_(descriptor) {}
    ~HeldLock() { ::flock(descriptor_, LOCK_UN); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    int descriptor_;
};

/// Takes a lock without waiting: true when held, false when busy, an errno for any other failure.
Expected<bool, int> tryLock(int descriptor, int operation) {
    // LOCK_NB turns a conflicting lock into EWOULDBLOCK instead of a wait.
    if (::flock(descriptor, operation | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        return false;
    }
    return Unexpected(errno);
}

}  // namespace

SharedFrameChannel::SharedFrameChannel(platform::UniqueDescriptor descriptor, std::uint8_t* memory,
                                       bool writer, const platform::HostClock& clock)
    : descriptor_(std::move(descriptor)), memory_(memory), writer_(writer), clock_(clock) {}

// Unmaps the memory first; the descriptor member is closed after this body runs.
SharedFrameChannel::~SharedFrameChannel() {
    ::munmap(memory_, kFileBytes);
}

Expected<std::unique_ptr<SharedFrameChannel>, SharedFrameError> SharedFrameChannel::open(
    const std::filesystem::path& path, bool writer, const platform::HostClock& clock) {
    // Non-blocking, so a FIFO at the path cannot hold the open forever; it is refused below.
    const int flags = (writer ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    // The mode 0600 matters only when a writer creates the file.
    platform::UniqueDescriptor descriptor(::open(path.c_str(), flags, 0600));
    if (!descriptor.valid()) {
        return Unexpected(SharedFrameError::systemCall("open", errno));
    }
    struct stat status {};
    // Directories, FIFOs and other non-regular files are refused here, before any lock or mapping.
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return Unexpected(SharedFrameError::invalidFrame());
    }
    // This is a blocking lock. A writer waits for readers to finish, and a reader waits for a
    // writer's publish or reset, so nobody sees a half-reset file.
    if (::flock(descriptor.get(), writer ? LOCK_EX : LOCK_SH) != 0) {
        return Unexpected(SharedFrameError::systemCall("flock", errno));
    }
    // From here closing the descriptor also releases the lock.
    HeldLock lock(descriptor.get());
    // The writer forces the exact size, growing or shrinking whatever file was there.
    if (writer && ::ftruncate(descriptor.get(), static_cast<off_t>(kFileBytes)) != 0) {
        return Unexpected(SharedFrameError::systemCall("ftruncate", errno));
    }
    // This check runs again after ftruncate, so a reader accepts only a file of exactly
    // kFileBytes.
    if (::fstat(descriptor.get(), &status) != 0 || static_cast<std::size_t>(status.st_size) != kFileBytes) {
        return Unexpected(SharedFrameError::invalidFrame());
    }
    // MAP_SHARED makes the writer's stores visible through every other process's mapping of the
    // file.
    void* mapping = ::mmap(nullptr, kFileBytes, writer ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                           descriptor.get(), 0);
    if (mapping == MAP_FAILED) {
        return Unexpected(SharedFrameError::systemCall("mmap", errno));
    }
    auto* memory = static_cast<std::uint8_t*>(mapping);
    // The reset zeroes the timestamp and the sequence. A sequence of 0 is how read knows nothing
    // has been published yet.
    if (writer) {
        std::memset(memory, 0, kFileBytes);
        store<std::uint64_t>(memory, kMagicOffset, kMagic);
        store<std::uint32_t>(memory, kWidthOffset, width);
        store<std::uint32_t>(memory, kHeightOffset, height);
        store<std::uint32_t>(memory, kBytesPerRowOffset, bytesPerRow);
        store<std::uint32_t>(memory, kPixelFormatOffset, kPixelFormatBGRA);
    }
    // The constructor is private, so the object is built with new here rather than through
    // make_unique.
    return std::unique_ptr<SharedFrameChannel>(
        new SharedFrameChannel(std::move(descriptor), memory, writer, clock));
}

Expected<bool, SharedFrameError> SharedFrameChannel::publish(const PixelBuffer& frame) {
    // A reader object is refused with the same wrongGeometry error as a wrongly sized or formatted
    // frame.
    if (!writer_ || frame.width != width || frame.height != height || frame.pixelFormat != kPixelFormatBGRA) {
        return Unexpected(SharedFrameError::wrongGeometry());
    }
    const auto locked = tryLock(descriptor_.get(), LOCK_EX);
    if (!locked) {
        return Unexpected(SharedFrameError::systemCall("write lock", locked.error()));
    }
    // A reader holds the file, so the publish is skipped and counted instead of waiting for it.
    if (!*locked) {
        ++droppedWrites_;
        return false;
    }
    HeldLock lock(descriptor_.get());
    // Completeness is checked after the lock is taken; returning early still releases the lock
    // through HeldLock.
    if (!frame.isComplete()) {
        return Unexpected(SharedFrameError::invalidFrame());
    }
    // Only 5120 pixel bytes are copied per row, so a source row stride of, say, 5200 leaves its
    // padding behind.
    for (int row = 0; row < height; ++row) {
        std::memcpy(memory_ + kHeaderBytes + static_cast<std::size_t>(row) * bytesPerRow, frame.row(row),
                    bytesPerRow);
    }
    // The sequence and timestamp are written after the pixels, all under the exclusive lock. The
    // first publish of this object writes 1.
    ++lastSequence_;
    store<std::uint64_t>(memory_, kTimestampOffset, clock_.now());
    store<std::uint64_t>(memory_, kSequenceOffset, lastSequence_);
    return true;
}

Expected<std::optional<PixelBuffer>, SharedFrameError> SharedFrameChannel::read(
    std::uint64_t maxAgeNanoseconds) {
    // A writer object cannot read.
    if (writer_) {
        return Unexpected(SharedFrameError::invalidFrame());
    }
    const auto locked = tryLock(descriptor_.get(), LOCK_SH);
    if (!locked) {
        return Unexpected(SharedFrameError::systemCall("read lock", locked.error()));
    }
    // A writer mid-publish gives the same empty answer as a stale frame, not an error.
    if (!*locked) {
        return std::optional<PixelBuffer>();
    }
    HeldLock lock(descriptor_.get());
    // Every header field must match exactly; any other value fails the read instead of returning
    // nothing.
    if (load<std::uint64_t>(memory_, kMagicOffset) != kMagic ||
        load<std::uint32_t>(memory_, kWidthOffset) != width ||
        load<std::uint32_t>(memory_, kHeightOffset) != height ||
        load<std::uint32_t>(memory_, kBytesPerRowOffset) != bytesPerRow ||
        load<std::uint32_t>(memory_, kPixelFormatOffset) != kPixelFormatBGRA) {
        return Unexpected(SharedFrameError::invalidFrame());
    }
    const auto timestamp = load<std::uint64_t>(memory_, kTimestampOffset);
    const std::uint64_t now = clock_.now();
    // The age test is inclusive. For example, a frame published at 100 s is returned at 102 s with
    // the 2 s default and not at 103 s. A clock earlier than the timestamp is treated as too old.
    if (load<std::uint64_t>(memory_, kSequenceOffset) == 0 || now < timestamp ||
        now - timestamp > maxAgeNanoseconds) {
        return std::optional<PixelBuffer>();
    }
    // A packed 1280 × 720 buffer holds exactly kFileBytes − kHeaderBytes = 3,686,400 bytes, so one
    // memcpy fills it.
    auto frame = PixelBuffer::allocate(width, height);
    if (!frame) {
        return Unexpected(SharedFrameError::invalidFrame());
    }
    std::memcpy(frame->bytes->data(), memory_ + kHeaderBytes, kFileBytes - kHeaderBytes);
    return frame;
}

}  // namespace vexilo::media
