/// \file
/// A pointer event source for tests: events given by the test reach the handler at once, on the test's
/// thread, which stands for the source's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/PointerEventSource.h"

namespace vexilo::platform::desktop {

class FakePointerEventSource final : public PointerEventSource {
  public:
    /// What the next start answers.
    bool startSucceeds = true;
    int starts() const { return starts_; }
    /// "start" and "stop", in the order they were called since the last take.
    std::vector<std::string> takeCalls() { return std::exchange(calls_, {}); }

    bool start(Handler handler, std::function<void()> lost) override;
    void stop() override;
    bool running() const override { return running_; }

    /// Hands the event to the handler; false when the source is not running.
    bool deliver(const PointerEvent& event);
    /// Ends the delivery as the system would: `lost`, then not running.
    void loseConnection();

  private:
    bool running_ = false;
    int starts_ = 0;
    std::vector<std::string> calls_;
    Handler handler_;
    std::function<void()> lost_;
};

}  // namespace vexilo::platform::desktop
