/// \file
/// A key event source for tests: events given by the test reach the handler on the source's own thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/desktop/KeyEventSource.h"

namespace vexilo::platform::desktop {

class FakeKeyEventSource final : public KeyEventSource {
  public:
    ~FakeKeyEventSource() override;

    /// What the next start answers.
    bool startSucceeds = true;
    int starts() const;

    bool start(Handler handler, std::function<void()> lost) override;
    void stop() override;
    bool running() const override;

    /// Hands the event to the handler on the source's thread; the future holds its answer (false when the
    /// source is not running).
    std::future<bool> deliver(const KeyEvent& event);
    /// Ends the delivery as the system would: `lost` on the source's thread, then not running.
    void loseConnection();

  private:
    /// An event to hand over, or (without an answer) the connection's loss.
    struct Work {
        KeyEvent event;
        std::shared_ptr<std::promise<bool>> answer;
    };
    void runThread();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Work> work_;
    bool running_ = false;
    bool stopping_ = false;
    int starts_ = 0;
    Handler handler_;
    std::function<void()> lost_;
    std::thread thread_;
};

}  // namespace vexilo::platform::desktop
