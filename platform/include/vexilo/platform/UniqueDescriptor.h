/// \file
/// The one owner of a file descriptor: closes it when it goes out of scope or is replaced.
#pragma once

#include <unistd.h>

#include <utility>

namespace vexilo::platform {

class UniqueDescriptor {
  public:
    UniqueDescriptor() = default;
    /// Takes `descriptor`; a negative value (a failed open) owns nothing.
    explicit UniqueDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~UniqueDescriptor() { reset(); }
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : descriptor_(other.release()) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(descriptor_, -1); }
    /// Closes the owned descriptor and takes `descriptor` instead.
    void reset(int descriptor = -1) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = descriptor;
    }

  private:
    int descriptor_ = -1;
};

}  // namespace vexilo::platform
