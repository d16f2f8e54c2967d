/// \file
/// The in-process voice fixture.
#include "VoiceRoadFixture.h"

#include <algorithm>

namespace vexilo::browserhost::testing {

using nlohmann::json;

// The default answer refuses every request with "invalid_request" until a test calls answerWith.
// The fake application's handler runs on the application's thread, so each request touches the
// shared state only under mutex_.
VoiceRoadFixture::VoiceRoadFixture()
    : answer_([](const json&) { return refused("invalid_request"); }),
      application_([this](json request) -> QCoro::Task<json> {
          Answer answer;
          {
              std::lock_guard guard(mutex_);
              // The request is recorded before it is answered, so bridgeRequests also shows
              // requests whose answer throws or refuses.
              requests_.push_back(request);
              // The answer is copied while the lock is held and called after it is released. A
              // slow or re-entrant answer therefore never holds mutex_, and an answerWith made
              // meanwhile applies from the next request on.
              answer = answer_;
          }
          co_return answer(request);
      }) {
    // A core application must exist before the fake application is started, so this call comes
    // first.
    account::testing::ensureCoreApplication();
    EXPECT_TRUE(application_.start());
}

BrowserTranslationProvider::Options VoiceRoadFixture::options() {
    BrowserTranslationProvider::Options options;
    options.platform = std::make_shared<account::PlatformBridgeClient>();
    options.platformAccount = "u1";
    options.configuration = platformConfiguration;
    options.sharedCacheDirectory = sharedCacheFolder();
    options.incomingCacheDirectory = home.path() / "incoming";
    options.voiceDirectory = voiceFolder();
    options.cloneJournalDirectory = journalFolder();
    options.clock = &clock;
    return options;
}

void VoiceRoadFixture::answerWith(Answer answer) {
    std::lock_guard guard(mutex_);
    answer_ = std::move(answer);
}

std::vector<json> VoiceRoadFixture::bridgeRequests(const std::string& action) {
    std::lock_guard guard(mutex_);
    // An empty action selects every request; otherwise withAction filters the copy. Either way the
    // caller gets a snapshot taken under the lock.
    return action.empty() ? requests_ : withAction(requests_, action);
}

std::vector<std::string> VoiceRoadFixture::customizations() {
    std::vector<std::string> actions;
    for (const auto& request : bridgeRequests("customization")) {
        actions.push_back(request["payload"]["input"]["action"]);
    }
    return actions;
}

std::vector<std::filesystem::path> VoiceRoadFixture::filesIn(const std::filesystem::path& folder) const {
    std::vector<std::filesystem::path> files;
    // Passing error_code makes a missing or unreadable folder give an empty list rather than
    // throw. cloneDeleted relies on this when the journal folder was never created.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.push_back(entry.path());
    }
    // Entries are sorted because directory order is unspecified, so comparisons between lists stay
    // stable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace vexilo::browserhost::testing
