/// \file
/// A controller against the scripted server, with a fake clock and a fake OBS process: runs coroutines
/// while moving the clock, so the controller's waits pass in test time.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <fstream>
#include <memory>

#include "FakeOBSServer.h"
#include "OBSBackendTestAccess.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/obs/FakeOBSProcesses.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::obs::testing {

using namespace std::chrono_literals;
using Access = OBSBackendTestAccess;
using vexilo::testing::waitUntil;

/// Runs the Qt event loop for `duration` of real time, then until no event is left: a frame on its way over
/// the loopback arrives before the caller moves the clock, so no round trip counts as test time however late
/// a busy machine runs the loop (each step of a round trip is an event that the next turn finds ready).
inline void pumpEvents(std::chrono::milliseconds duration = 2ms) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
    // Bounded, in case some source is always ready.
    for (int turn = 0;
         turn < 1000 && QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents); ++turn) {
    }
}

class OBSTest : public ::testing::Test {
  protected:
    OBSTest() {
        writeIni("[OBSWebSocket]\nServerEnabled=true\nServerPort=" + std::to_string(server.port()) + "\n");
        backend->onStatus = [this](const std::string& status) { statuses.push_back(status); };
    }
    ~OBSTest() override {
        // Lets every sleeper (request limits, pacing) finish, so no coroutine is left suspended.
        for (int round = 0; round < 4; ++round) {
            pumpEvents();
            clock.advance(1h);
        }
        backend.reset();
        pumpEvents();
    }

    void writeIni(const std::string& text) { std::ofstream(folder.path() / "global.ini") << text; }

    /// Runs `task` to its end, advancing the clock by `step` between short runs of the event loop.
    template <class T>
    std::optional<T> drive(QCoro::Task<T> task, std::chrono::milliseconds limit = 120s,
                           std::chrono::milliseconds step = 50ms) {
        std::optional<T> result;
        auto runner = [](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<> {
            out.emplace(co_await std::move(inner));
        }(std::move(task), result);
        for (auto elapsed = 0ms; !result && elapsed <= limit; elapsed += step) {
            pumpEvents();
            if (!result) {
                clock.advance(step);
            }
        }
        return result;
    }
    bool drive(QCoro::Task<> task, std::chrono::milliseconds limit = 120s) {
        auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task));
        return drive(std::move(wrapped), limit).has_value();
    }
    /// Lets time pass: the event loop runs while the clock moves `duration` in `step`s.
    void pass(std::chrono::milliseconds duration, std::chrono::milliseconds step = 10ms) {
        for (auto elapsed = 0ms; elapsed < duration; elapsed += step) {
            pumpEvents(3ms);
            clock.advance(step);
        }
        pumpEvents();
    }

    /// Connects the controller's session to the server.
    void connectSession() {
        const auto connected =
            drive(Access::session(*backend).connect(server.port(), server.password.value_or("")));
        ASSERT_TRUE(connected && *connected)
            << (connected ? connected->error().description() : "still running");
    }

    platform::FakeClock clock;
    FakeOBSServer server;
    FakeOBSProcesses processes;
    vexilo::testing::TemporaryFolder folder;
    std::unique_ptr<OBSBackend> backend =
        std::make_unique<OBSBackend>(OBSBackend::Services{.clock = &clock,
                                                          .processes = &processes,
                                                          .obsConfig = folder.path(),
                                                          .modules = folder.path() / "modules"});
    std::vector<std::string> statuses;
};

}  // namespace vexilo::obs::testing
