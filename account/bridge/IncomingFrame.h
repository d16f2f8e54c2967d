/// \file
/// One frame arriving on a socket, read as far as its bytes have arrived and never waiting for more, so that
/// one thread can gather the requests of many connections at once.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace vexilo::account {

class IncomingFrame {
  public:
    enum class Progress { incomplete, complete, failed };

    /// Takes what has arrived on `descriptor` without blocking. `failed` at end of input, on a socket error,
    /// or for a length outside 1...PlatformSocket::kMaximumBodyBytes (checked before the body is allocated).
    Progress readAvailable(int descriptor);

    /// The body, once complete.
    std::string takeBody() { return std::move(body_); }

  private:
    /// Receives into `target` until it is full or nothing more has arrived.
    Progress fill(int descriptor, char* target, std::size_t size, std::size_t& filled);

    std::array<char, 4> length_{};
    std::size_t lengthFilled_ = 0;
    bool bodyAllocated_ = false;
    std::string body_;
    std::size_t bodyFilled_ = 0;
};

}  // namespace vexilo::account
