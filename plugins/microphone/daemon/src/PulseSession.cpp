/// \file
/// The libpulse side: every call locks the threaded loop, starts an operation and waits for its callback.
#include "PulseSession.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <vector>

#include "platform/audio/PulseLoopLock.h"

namespace vexilo::microphone {
namespace {

using platform::audio::LoopLock;

// The index starts invalid, so a callback that never runs, such as after a lost connection, still
// reads as a failure.
struct LoadResult {
    pa_threaded_mainloop* loop;
    std::uint32_t index = PA_INVALID_INDEX;
};

// The module list is filtered by `name` in the callback; argument matching happens after the lock
// is released.
struct ModuleList {
    pa_threaded_mainloop* loop;
    std::vector<std::pair<std::uint32_t, std::string>> modules;  // index, arguments
    std::string name;
};

struct SourceState {
    pa_threaded_mainloop* loop;
    // Defaults to not running, so an unknown source or a lost connection both answer false.
    bool running = false;
};

// The completion of an operation that reports only success.
void signalLoop(pa_context* /*context*/, int /*success*/, void* loop) {
    // The userdata is the loop itself, so any waiter in wait() wakes and rechecks its operation.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Matches `word` only when it is delimited by spaces or the text ends. For example,
// "source_name=A" is found in "source_name=A file='x'" but not in "source_name=AB". Quotes are not
// treated specially.
bool containsWord(const std::string& text, const std::string& word) {
    // The search resumes one character past each hit, so a later occurrence is still tried after a
    // non-word match.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsWord = at == 0 || text[at - 1] == ' ';
        const std::size_t end = at + word.size();
        if (startsWord && (end == text.size() || text[end] == ' ')) {
            return true;
        }
    }
    return false;
}

}  // namespace

PulseSession::PulseSession(std::function<void()> changed)
    : changed_(std::move(changed)), loop_(pa_threaded_mainloop_new()) {
    // The loop runs on its own thread from construction on, and every later call takes its lock.
    pa_threaded_mainloop_start(loop_);
}

PulseSession::~PulseSession() {
    {
        const LoopLock lock(loop_);
        disconnectLocked();
    }
    // Stopping happens outside the lock, because pa_threaded_mainloop_stop must not be called with
    // the loop locked.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseSession::disconnectLocked() {
    if (context_ != nullptr) {
        // The callbacks are detached before disconnecting, so the terminate state does not call
        // changed_ during teardown.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

bool PulseSession::connect() {
    const LoopLock lock(loop_);
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return true;
    }
    // A context that exists but is not ready is discarded and replaced with a new one.
    disconnectLocked();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "vexilo-microphone");
    pa_context_set_state_callback(
        context_,
        [](pa_context* context, void* userdata) {
            auto* self = static_cast<PulseSession*>(userdata);
            // Every state change wakes connect's wait below, but only failure or termination
            // reports a change to the owner.
            pa_threaded_mainloop_signal(self->loop_, 0);
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                self->changed_();
            }
        },
        this);
    // PA_CONTEXT_NOAUTOSPAWN means no server is started; without a running one this fails and the
    // caller retries.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        // This releases the lock while waiting and returns once the state callback signals.
        pa_threaded_mainloop_wait(loop_);
    }
    // The subscription callback is set only once ready, so every later source event calls
    // changed_.
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
            static_cast<PulseSession*>(userdata)->changed_();
        },
        this);
    wait(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SOURCE, signalLoop, loop_));
    // The state is checked again because the connection can drop while the subscription is
    // pending.
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseSession::connected() const {
    const LoopLock lock(loop_);
    return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

std::string PulseSession::lastError() const {
    const LoopLock lock(loop_);
    return context_ == nullptr ? std::string("not connected") : pa_strerror(pa_context_errno(context_));
}

// The caller already holds the lock. Waiting also ends when the context leaves the ready state, so
// a lost server cannot hang the main thread, and the operation is unreferenced either way.
void PulseSession::wait(pa_operation* operation) {
    if (operation == nullptr) {
        return;
    }
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           pa_context_get_state(context_) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_wait(loop_);
    }
    pa_operation_unref(operation);
}

std::optional<std::uint32_t> PulseSession::loadModule(const std::string& name, const std::string& arguments) {
    const LoopLock lock(loop_);
    if (context_ == nullptr) {
        return std::nullopt;
    }
    LoadResult result{loop_};
    wait(pa_context_load_module(
        context_, name.c_str(), arguments.c_str(),
        [](pa_context*, std::uint32_t index, void* userdata) {
            auto* loaded = static_cast<LoadResult*>(userdata);
            loaded->index = index;
            pa_threaded_mainloop_signal(loaded->loop, 0);
        },
        &result));
    if (result.index == PA_INVALID_INDEX) {
        return std::nullopt;
    }
    return result.index;
}

void PulseSession::unloadModule(std::uint32_t index) {
    const LoopLock lock(loop_);
    if (context_ == nullptr) {
        return;
    }
    wait(pa_context_unload_module(context_, index, signalLoop, loop_));
}

void PulseSession::unloadModulesWith(const std::string& name, const std::string& argument) {
    ModuleList list{loop_, {}, name};
    {
        // Only the listing runs under this lock; the unloads below each go through unloadModule,
        // which takes the lock itself.
        const LoopLock lock(loop_);
        if (context_ == nullptr) {
            return;
        }
        wait(pa_context_get_module_info_list(
            context_,
            [](pa_context*, const pa_module_info* info, int end, void* userdata) {
                auto* found = static_cast<ModuleList*>(userdata);
                // A nonzero `end` marks the end of the list, so no module info comes with it.
                if (end != 0) {
                    pa_threaded_mainloop_signal(found->loop, 0);
                    return;
                }
                if (info->name != nullptr && found->name == info->name) {
                    // A null argument string is stored as empty, which never contains a word.
                    found->modules.emplace_back(info->index, info->argument != nullptr ? info->argument : "");
                }
            },
            &list));
    }
    for (const auto& [index, arguments] : list.modules) {
        if (containsWord(arguments, argument)) {
            unloadModule(index);
        }
    }
}

bool PulseSession::sourceIsRunning(const std::string& source) {
    const LoopLock lock(loop_);
    if (context_ == nullptr) {
        return false;
    }
    SourceState state{loop_};
    wait(pa_context_get_source_info_by_name(
        context_, source.c_str(),
        [](pa_context*, const pa_source_info* info, int end, void* userdata) {
            auto* found = static_cast<SourceState*>(userdata);
            if (end != 0) {
                pa_threaded_mainloop_signal(found->loop, 0);
                return;
            }
            // Only PA_SOURCE_RUNNING counts; idle or suspended sources report false.
            found->running = info->state == PA_SOURCE_RUNNING;
        },
        &state));
    return state.running;
}

}  // namespace vexilo::microphone
