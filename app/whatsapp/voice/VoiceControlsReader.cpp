/// \file
/// One serial queue runs the reads; a mutex guards the finished snapshot and the busy flag only.
#include "app/whatsapp/voice/VoiceControlsReader.h"

#include <mutex>

#include "vexilo/platform/SerialQueue.h"

namespace vexilo::whatsapp {

struct BackgroundVoiceControlsReader::State {
    explicit State(Read reader) : read(std::move(reader)) {}

    Read read;
    std::mutex mutex;
    std::optional<Snapshot> latest;  // guarded by mutex
    bool busy = false;               // guarded by mutex
    std::uint64_t reads = 0;         // guarded by mutex
    // Last, so it is destroyed first and a read under way still finds the rest.
    platform::SerialQueue queue{"app.vexilo.voiceui"};
};

BackgroundVoiceControlsReader::BackgroundVoiceControlsReader(Read read)
    : state_(std::make_shared<State>(std::move(read))) {}

BackgroundVoiceControlsReader::~BackgroundVoiceControlsReader() {
    state_->queue.barrier();
}

void BackgroundVoiceControlsReader::request(pid_t pid) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->busy) {
            return;
        }
        state_->busy = true;
    }
    state_->queue.async([state = state_.get(), pid] {
        auto controls = state->read(pid);
        std::lock_guard lock(state->mutex);
        state->latest = Snapshot{std::move(controls), ++state->reads};
        state->busy = false;
    });
}

std::optional<VoiceControlsReader::Snapshot> BackgroundVoiceControlsReader::latest() {
    std::lock_guard lock(state_->mutex);
    return state_->latest;
}

}  // namespace vexilo::whatsapp
