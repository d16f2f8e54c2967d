/// \file
/// A stand-in for an application that answers the bridge with bytes the real server would never write: it
/// listens on "account.sock", reads each request frame and answers with one fixed body, on a thread of its
/// own.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::account::testing {

class RawBridgeReplier {
  public:
    /// Listens at once; every request is answered with a frame carrying `body`.
    explicit RawBridgeReplier(std::string body);
    ~RawBridgeReplier();
    RawBridgeReplier(const RawBridgeReplier&) = delete;
    RawBridgeReplier& operator=(const RawBridgeReplier&) = delete;

    int requests() const { return requests_; }

  private:
    void serve();

    std::string body_;
    platform::UniqueDescriptor listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace vexilo::account::testing
