/// \file
/// A record the host captures reaches the account service's conversation upload: the host program talks to
/// the account client's own bridge operation, signed in against the fake account service.
#include <QCoreApplication>
#include <chrono>

#include "FakeUploadService.h"
#include "HostProgram.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "account/bridge/PlatformAppBridge.h"
#include "account/client/tests/AccountTestFixture.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

// Adds an isolated home and a fake upload service to AccountTest's fake account and sign-in
// services.
class CaptureThroughApplicationTest : public account::AccountTest {
  protected:
    vexilo::testing::IsolatedHome home;
    // The upload service reads the fixture's clock through `this` at each call, so it sees the
    // clock's current time.
    vexilo::testing::FakeUploadService uploads{service, signInService, [this] { return clock.now(); }};
};

TEST_F(CaptureThroughApplicationTest, AHostCapturedRecordReachesTheConversationUpload) {
    account = makeAccount(account::IdentityStorage::Memory);
    signIn();
    // Set before the profile is loaded on the next line, so the account takes up capture as
    // enabled.
    signInService.profile["conversation_capture"] = {
        {"enabled", true}, {"retention_days", 30}, {"organization_ids", json::array()}};
    ASSERT_TRUE(run(account->profile()));
    account::PlatformAppBridge bridge(account.get(),
                                      [this](json request) { return account->bridge(std::move(request)); });
    ASSERT_TRUE(bridge.start());

    // The chat and message ids carry prefixes ("desktop:", "true_c1_"). The assertions below
    // expect conversation c1, channel whatsapp_desktop and message M1 to be derived from them.
    const json request{{"requestId", "r1"},      {"type", "captureIncoming"},
                       {"chatId", "desktop:c1"}, {"messageId", "true_c1_M1"},
                       {"chatTitle", "Anna"},    {"messageSpeaker", "customer"},
                       {"originalText", "hola"}, {"text", "你好"},
                       {"targetLanguage", "zh"}};
    // The request is written and the host's input closed at start, so the host handles this one
    // frame and then meets end of input.
    auto host = testing::startProgram(VEXILO_BROWSER_HOST_PROGRAM, {testing::kExtensionOrigin},
                                      testing::frameOf(request));
    // This thread serves the bridge and the account client while the host runs and the upload goes out.
    static_cast<void>(vexilo::testing::waitUntil(
        [&] {
            // Done only when all three hold: the host has exited, an upload was accepted, and the
            // account has no upload in flight. The wait's result is dropped because the assertions
            // below report any timeout.
            return host->state() == QProcess::NotRunning && !uploads.acceptedMessageIDs().empty() &&
                   !account::PlatformAccountTestAccess::uploadingConversations(*account);
        },
        std::chrono::seconds(30)));
    // Returns at once, because the wait above normally sees the host already ended.
    const auto hostRun = testing::finishProgram(*host);
    const auto replies = testing::replies(hostRun.output);
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0]["ok"], true) << replies[0].dump();

    ASSERT_EQ(uploads.acceptedMessageIDs(), std::vector<std::string>{"M1"});
    const json& event = uploads.uploads().back().events[0];
    EXPECT_EQ(event["conversation_id"], "c1");
    EXPECT_EQ(event["channel"], "whatsapp_desktop");
    EXPECT_EQ(event["title"], "Anna");
    EXPECT_EQ(event["speaker"], "customer");
    EXPECT_EQ(event["original"], "hola");
    EXPECT_EQ(event["translation"], "你好");
    EXPECT_EQ(event["target_language"], "zh");
}

}  // namespace
}  // namespace vexilo::browserhost
