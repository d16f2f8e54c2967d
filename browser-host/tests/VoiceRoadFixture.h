/// \file
/// In-process tests of the voice road: a provider instance bound to an account, on a fake clock that starts
/// at the real time (so file times compare), against a fake application on a real bridge socket whose
/// answers each test scripts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "BridgeAnswers.h"
#include "DriveTask.h"
#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "browser-host/BrowserTranslationProvider.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::browserhost::testing {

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
