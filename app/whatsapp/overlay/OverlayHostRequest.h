/// \file
/// The cancellable handle of one request to the browser host, shared by the caller's thread and the worker.
#pragma once

#include <memory>
#include <mutex>

namespace vexilo::whatsapp {

class HostChild;

class OverlayHostRequest {
  public:
    /// Marks the request cancelled (for good) and terminates its host if one runs. Any thread, any number of
    /// times.
    void cancel();
    bool isCancelled() const;

    /// The bridge's: keeps the started host unless the request was cancelled (then false, nothing kept).
    bool attach(std::shared_ptr<HostChild> process);
    /// The bridge's time-out: terminates the host, now or as soon as it is attached.
    void expire();

  private:
    mutable std::mutex lock_;
    std::shared_ptr<HostChild> process_;
    bool cancelled_ = false;
    bool expired_ = false;
};

}  // namespace vexilo::whatsapp
