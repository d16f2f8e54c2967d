/// \file
/// The tick's loop is a coroutine left running on its own; it ends at the first wake after cancel().
#include "app/media/compatible/RepeatingTick.h"

namespace vexilo::media {

RepeatingTick::RepeatingTick(platform::Clock& clock, std::chrono::milliseconds interval,
                             std::function<void()> tick)
    : clock_(clock), interval_(interval), state_(std::make_shared<State>()) {
    state_->tick = std::move(tick);
}

void RepeatingTick::start() {
    // The task is dropped: a QCoro task runs on and frees itself when it ends.
    (void)run(clock_, interval_, state_);
}

QCoro::Task<> RepeatingTick::run(platform::Clock& clock, std::chrono::milliseconds interval,
                                 std::shared_ptr<State> state) {
    while (!state->cancelled) {
        state->tick();
        co_await clock.sleep(interval);
    }
}

}  // namespace vexilo::media
