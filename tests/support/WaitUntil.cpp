/// \file
/// The tests' one wait, and the Qt event pump it runs by default.
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QTimer>
#include <thread>

namespace vexilo::testing {
namespace {

// How long one run of the Qt pump waits for work before the condition is looked at again.
constexpr std::chrono::milliseconds kPollInterval(5);
// The pause between looks without a pump: such conditions are often read from another process (an
// accessibility walk, the clipboard, the audio server), which a tighter loop would only load.
constexpr std::chrono::milliseconds kPauseWithoutPump(20);

}  // namespace

void runQtEvents() {
    // The timer bounds the wait when the condition changes on another thread without posting an event.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.start(kPollInterval);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, const Pump& pump) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (pump) {
            pump();
        } else {
            std::this_thread::sleep_for(kPauseWithoutPump);
        }
    }
    return true;
}

void runFor(std::chrono::milliseconds duration, const Pump& pump) {
    static_cast<void>(waitUntil([] { return false; }, duration, pump));
}

}  // namespace vexilo::testing
