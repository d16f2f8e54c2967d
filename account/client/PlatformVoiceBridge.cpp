/// \file
/// The voice hooks behind one lock, held only to copy or replace them, never while one runs.
#include "account/client/PlatformVoiceBridge.h"

#include <mutex>

namespace vexilo::account {
namespace {

struct Hooks {
    std::mutex lock;
    PlatformVoiceBridge::Handler handler;
    PlatformVoiceBridge::Cancel cancel;
};

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

}  // namespace

PlatformVoiceBridge::Handler PlatformVoiceBridge::handler() {
    const std::lock_guard guard(hooks().lock);
    return hooks().handler;
}

PlatformVoiceBridge::Cancel PlatformVoiceBridge::cancel() {
    const std::lock_guard guard(hooks().lock);
    return hooks().cancel;
}

// The replaced hook leaves with the parameter, after the lock is released: its destruction may call out.
void PlatformVoiceBridge::setHandler(Handler hook) {
    {
        const std::lock_guard guard(hooks().lock);
        hooks().handler.swap(hook);
    }
}

void PlatformVoiceBridge::setCancel(Cancel hook) {
    {
        const std::lock_guard guard(hooks().lock);
        hooks().cancel.swap(hook);
    }
}

}  // namespace vexilo::account
