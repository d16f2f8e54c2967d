/// \file
/// In-process tests of the voice road: a provider instance bound to an account, on a fake clock that starts
/// at the real time (so file times compare), against a fake application on a real bridge socket whose
/// answers each test scripts.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "BridgeAnswers.h"
#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "browser-host/BrowserTranslationProvider.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::browserhost::testing {

/// Runs `task` and stores its value in `out` when it finishes; keep the returned task until then.
template <class T>
QCoro::Task<> storeInto(QCoro::Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

/// Runs `task` to its end: the event loop carries bridge replies and downloads, and the clock moves by
/// `step` whenever something sleeps on it.
template <class T>
T drive(QCoro::Task<T> task, platform::FakeClock& clock,
        std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    std::optional<T> result;
    const auto running = storeInto(std::move(task), result);
    while (!result) {
        if (clock.sleepers() > 0) {
            clock.advance(step);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
    }
    return std::move(*result);
}

class VoiceRoadFixture : public ::testing::Test {
  protected:
    /// Answers one bridge request {"action", "payload", "account_id"}; runs on the application's thread.
    using Answer = std::function<nlohmann::json(const nlohmann::json& request)>;

    VoiceRoadFixture();

    BrowserTranslationProvider::Options options();
    BrowserTranslationProvider provider() { return BrowserTranslationProvider(options()); }

    /// Replaces the answers from the next request on.
    void answerWith(Answer answer);
    /// The bridge requests so far, oldest first; with an action, only those.
    std::vector<nlohmann::json> bridgeRequests(const std::string& action = "");
    /// The "input" → "action" of each "customization" request, in order.
    std::vector<std::string> customizations();

    std::filesystem::path journalFolder() const { return home.path() / "journals"; }
    std::filesystem::path voiceFolder() const { return home.path() / "Generated"; }
    std::filesystem::path sharedCacheFolder() const { return home.path() / "shared"; }
    std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) const;

    vexilo::testing::IsolatedHome home;
    platform::FakeClock clock{std::chrono::system_clock::now()};

  private:
    std::mutex mutex_;
    std::vector<nlohmann::json> requests_;
    Answer answer_;
    account::testing::FakeApplication application_;
};

}  // namespace vexilo::browserhost::testing
