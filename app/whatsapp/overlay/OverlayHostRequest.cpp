/*
 * Shared handle between the caller, the time-out and the worker. cancel() and expire() set their
 * flag under the lock and terminate any attached host. attach() keeps the host unless the request
 * was cancelled, and terminates it at once if expire() came first, so a host started after its
 * time-out still ends.
 */
#include "app/whatsapp/overlay/OverlayHostRequest.h"

#include "app/whatsapp/overlay/HostChild.h"

namespace vexilo::whatsapp {

void OverlayHostRequest::cancel() {
    std::shared_ptr<HostChild> process;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        process = process_;
    }
    if (process)
        process->terminate();
}

bool OverlayHostRequest::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

bool OverlayHostRequest::attach(std::shared_ptr<HostChild> process) {
    bool expired = false;
    {
        std::lock_guard guard(lock_);
        if (cancelled_)
            return false;
        process_ = process;
        expired = expired_;
    }
    if (expired)
        process->terminate();
    return true;
}

void OverlayHostRequest::expire() {
    std::shared_ptr<HostChild> process;
    {
        std::lock_guard guard(lock_);
        expired_ = true;
        process = process_;
    }
    if (process)
        process->terminate();
}

}  // namespace vexilo::whatsapp
