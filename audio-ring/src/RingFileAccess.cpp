// Validation of the ring file, in the order every writer and reader applies it, and provisioning.
#include "RingFileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HostClock.h"
#include "vexilo/audio_ring.h"
#include "vexilo/platform/PrivateFolder.h"

namespace vexilo::audio_ring {
namespace {

bool isAcceptableRingFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && (status.st_mode & S_IWOTH) == 0 &&
           status.st_size == static_cast<off_t>(kFileSize);
}

bool hasExpectedIdentity(const RingHeader& header) {
    return header.magic == kMagic && header.version == kVersion && header.sampleRate == kSampleRate;
}

// Reads one word of every page so that the real-time reader never takes a page fault.
void prefaultSlots(const RingFile& ring) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&ring);
    for (std::size_t offset = kHeaderSize; offset < kFileSize; offset += kPrefaultStride) {
        shared(*reinterpret_cast<const std::uint64_t*>(bytes + offset)).load(std::memory_order_relaxed);
    }
}

// Removes a half-made file while keeping the errno value of the step that failed.
int abandonProvisioning(const char* path, platform::UniqueDescriptor& descriptor) {
    const int error = errno;
    descriptor.reset();
    ::unlink(path);
    errno = error;
    return -1;
}

// Null means the default ring of this user's runtime folder; null comes back, with errno set, when
// there is none.
const char* resolveRingPath(const char* path, char (&buffer)[PATH_MAX]) {
    if (path != nullptr) {
        return path;
    }
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeFolder == nullptr || runtimeFolder[0] != '/') {
        errno = ENOENT;
        return nullptr;
    }
    const int length = std::snprintf(buffer, sizeof buffer, "%s/vexilo/audio.ring", runtimeFolder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return buffer;
}

// The ring's folder must be private to this user: otherwise someone else could put a ring of their own, or
// a link, in place of ours. 0, or the errno value that refuses it (EACCES for a folder that is another
// user's, a symbolic link or writable by its group or others).
int checkRingFolder(const char* ringPath) {
    char folder[PATH_MAX] = ".";
    if (const char* slash = std::strrchr(ringPath, '/'); slash != nullptr) {
        const std::size_t length = slash == ringPath ? 1 : static_cast<std::size_t>(slash - ringPath);
        if (length >= sizeof folder) {
            return ENAMETOOLONG;
        }
        std::memcpy(folder, ringPath, length);
        folder[length] = '\0';
    }
    switch (platform::checkPrivateFolder(folder)) {
        case platform::FolderPrivacy::isPrivate:
            return 0;
        case platform::FolderPrivacy::unreadable:
            return errno;
        case platform::FolderPrivacy::notAFolder:
            return ENOTDIR;
        case platform::FolderPrivacy::symbolicLink:
        case platform::FolderPrivacy::anotherUsers:
        case platform::FolderPrivacy::sharedWrites:
            return EACCES;
    }
    return EACCES;
}

}  // namespace

int mapRing(int descriptor, Access access, RingMapping& mapping) {
    loadClock();
    const int protection = access == Access::Writer ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = ::mmap(nullptr, kFileSize, protection, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        return errno;
    }
    RingMapping candidate(static_cast<RingFile*>(address));
    if (!hasExpectedIdentity(candidate.get()->header)) {
        return EPROTO;
    }
    prefaultSlots(*candidate.get());
    if (access == Access::Reader && ::mlock(address, kFileSize) != 0) {
        return errno;
    }
    mapping = std::move(candidate);
    return 0;
}

OpenedRing openRing(const char* path, Access access) {
    OpenedRing opened;
    char defaultPath[PATH_MAX];
    const char* ringPath = resolveRingPath(path, defaultPath);
    if (ringPath == nullptr) {
        opened.error = errno;
        return opened;
    }
    if (const int refused = checkRingFolder(ringPath); refused != 0) {
        opened.error = refused;
        return opened;
    }
    // Non-blocking so that a FIFO planted at the path is refused below instead of hanging the open.
    const int mode = (access == Access::Writer ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    opened.descriptor.reset(::open(ringPath, mode));
    if (!opened.descriptor.valid()) {
        opened.error = errno;
        return opened;
    }
    struct stat status {};
    if (::fstat(opened.descriptor.get(), &status) != 0 || !isAcceptableRingFile(status)) {
        opened.error = EINVAL;
        return opened;
    }
    if (access == Access::Writer && ::flock(opened.descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        opened.error = errno;
        return opened;
    }
    opened.error = mapRing(opened.descriptor.get(), access, opened.mapping);
    return opened;
}

int provisionRing(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (const int refused = checkRingFolder(path); refused != 0) {
        errno = refused;
        return -1;
    }
    platform::UniqueDescriptor descriptor(::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640));
    if (!descriptor.valid()) {
        return -1;
    }
    if (::ftruncate(descriptor.get(), static_cast<off_t>(kFileSize)) != 0) {
        return abandonProvisioning(path, descriptor);
    }
    void* address = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.get(), 0);
    if (address == MAP_FAILED) {
        return abandonProvisioning(path, descriptor);
    }
    RingMapping mapping(static_cast<RingFile*>(address));
    RingFile& ring = *mapping.get();
    std::memset(&ring, 0, kFileSize);
    ring.header.version = kVersion;
    ring.header.sampleRate = kSampleRate;
    ring.header.magic = kMagic;
    if (::msync(address, kFileSize, MS_SYNC) != 0) {
        const int error = errno;
        mapping = RingMapping();
        errno = error;
        return abandonProvisioning(path, descriptor);
    }
    return 0;
}

}  // namespace vexilo::audio_ring

extern "C" int vx_audio_provision(const char* path) {
    return vexilo::audio_ring::provisionRing(path);
}
