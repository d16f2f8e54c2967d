// Conversation capture: the gates, the digest filter, the outbox folder per account, batches and their
// acknowledgement, the retry budget on the test clock, and recovery from an outbox this device cannot open.
#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "AccountTestFixture.h"
#include "FakeUploadService.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "account/outbox/ConversationOutbox.h"
#include "account/outbox/tests/OutboxTesting.h"

namespace vexilo::account {
namespace {

using namespace std::chrono_literals;
using account::testing::conversationEvent;
using vexilo::testing::ScriptedAnswer;

// Status texts expected from PlatformNotifications. kStorageMessage is posted when an account's
// outbox cannot be made; kRetainedMessage is posted when the retries run out and the batch stays
// queued.
constexpr char kStorageMessage[] = "会话记录暂未同步，请检查本机存储空间。";
constexpr char kRetainedMessage[] = "会话记录已加密保留，连接恢复后继续同步。";
constexpr char kUploadPath[] = "/v1/conversations/events";

// Reads the whole file as raw bytes, so outbox contents can be compared before and after a step.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Creates the parent folders first, so a file can be planted where an outbox or account folder
// would go.
void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Builds a capture policy in the profile's shape; retention defaults to 30 days.
nlohmann::json capturePolicy(bool enabled, std::int64_t retentionDays = 30) {
    return {{"enabled", enabled},
            {"retention_days", retentionDays},
            {"organization_ids", nlohmann::json::array()}};
}

class Capture : public AccountTest {
  protected:
    Capture() {
        // Every capture status signal is stored as a string, in order, so tests can check which
        // message appeared and how many times.
        QObject::connect(&PlatformNotifications::shared(), &PlatformNotifications::conversationCaptureStatus,
                         &receiver,
                         [this](const QString& message) { statuses.push_back(message.toStdString()); });
        // Capture is enabled by default. Tests that need it off change the profile before calling
        // startCapture.
        signInService.profile["conversation_capture"] = capturePolicy(true);
    }

    /// Signs in as the fake service's profile user and loads the profile, which takes the capture policy.
    void startCapture() {
        // Signing in alone is not enough: the account only takes the capture policy when the
        // profile is loaded.
        signIn();
        const auto loaded = run(account->profile());
        ASSERT_TRUE(loaded) << loaded.error().errorDescription();
    }

    /// Lets queued work run for a moment, for requests that are expected not to come.
    static void settleBriefly() { vexilo::testing::runFor(200ms); }

    std::string scopeOf(const std::string& user) const {
        return common::sha256Hex(service.origin() + std::string(1, '\0') + user);
    }
    // Every persisted outbox lives under this folder, so if it is absent, nothing was written to
    // disk.
    std::filesystem::path supportFolder() const { return home.dataHome() / "Vexilo"; }
    std::filesystem::path outboxFolder(const std::string& user) const {
        // An outbox sits under Accounts, then the scope digest of its user, then
        // ConversationOutbox.
        return supportFolder() / "Accounts" / scopeOf(user) / "ConversationOutbox";
    }
    std::filesystem::path outboxFile(const std::string& user) const {
        return outboxFolder(user) / "conversation-outbox.aes";
    }

    /// The entries queued for `user` in `folder`, as this device opens the file; nullopt when it cannot.
    std::optional<ConversationOutbox::Items> queuedIn(const std::filesystem::path& outbox,
                                                      const std::string& user) {
        // Opens the outbox with this device's private key as raw bytes and the user's scope. A
        // file sealed under another key fails to open, which gives nullopt.
        const auto& key = identity()->privateKey;
        auto opened = ConversationOutbox::open(
            outbox, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), scopeOf(user),
            clock);
        if (!opened) {
            return std::nullopt;
        }
        return opened->items();
    }
    std::optional<ConversationOutbox::Items> queued(const std::string& user) {
        return queuedIn(outboxFolder(user), user);
    }

    bool uploading() const { return PlatformAccountTestAccess::uploadingConversations(*account); }
    /// Waits until no upload run is active (a run starts within the recording that asks for it).
    bool waitForRunEnd() {
        // Ten seconds of real time bound the wait. false means a run was still active when it ran
        // out.
        return vexilo::testing::waitUntil([&] { return !uploading(); }, std::chrono::seconds(10));
    }

    /// Waits for the run to meet its next failure and start its retry wait.
    bool waitForFailedUpload(std::size_t count) {
        // A failed attempt is complete once its upload has been counted and the run is the one
        // sleeper on the test clock. Advancing the clock then wakes it for the next attempt.
        return vexilo::testing::waitUntil(
            [&] { return uploads.uploads().size() == count && clock.sleepers() == 1; },
            std::chrono::seconds(10));
    }

    vexilo::testing::IsolatedHome home;
    vexilo::testing::FakeUploadService uploads{service, signInService, [this] { return clock.now(); }};
    std::vector<std::string> statuses;

    void TearDown() override {
        // A run still waiting for the network or the test clock would outlive the client.
        EXPECT_TRUE(waitForRunEnd());
        // No run may still be sleeping on the test clock when the test ends.
        EXPECT_EQ(clock.sleepers(), 0u);
    }
};

TEST_F(Capture, FailingUploadsAreRetriedAfterTwoAndFourSecondsThenKeptEncrypted) {
    uploads.failure = ScriptedAnswer::error(503, "service_unavailable");
    startCapture();
    account->recordConversations({conversationEvent("m-1")}, "user-1");

    ASSERT_TRUE(waitForFailedUpload(1)) << service.requestLog();
    // Advancing 1999 ms after the first failure brings no second attempt. The last millisecond
    // releases it, so the first wait is exactly two seconds.
    clock.advance(1999ms);
    settleBriefly();
    EXPECT_EQ(uploads.uploads().size(), 1u) << "no attempt before 2 s";
    clock.advance(1ms);
    ASSERT_TRUE(waitForFailedUpload(2));
    // The third attempt comes four seconds later and is the last. Its failure posts
    // kRetainedMessage, and the entry stays in the encrypted outbox.
    clock.advance(4s);
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return !statuses.empty(); }, std::chrono::seconds(10)));

    const auto& sent = uploads.uploads();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].arrived - sent[0].arrived, 2s);
    EXPECT_EQ(sent[2].arrived - sent[1].arrived, 4s);
    EXPECT_EQ(sent[0].events, nlohmann::json::array({conversationEvent("m-1").toJson()}));
    EXPECT_EQ(statuses, std::vector<std::string>{kRetainedMessage});
    const auto left = queued("user-1");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 1u) << "the batch stays queued";
}

TEST_F(Capture, UploadRepliesThatDoNotDecodeAreFailuresAndTheRunEnds) {
    // A 200 answer whose number overflows a double fails to decode. It counts as a failed upload
    // and is retried with the same 2 s and then 4 s waits.
    uploads.failure = ScriptedAnswer::text(200, R"({"user_id":"u","x":1e400})");
    startCapture();
    account->recordConversations({conversationEvent("m-1")}, "user-1");

    ASSERT_TRUE(waitForFailedUpload(1)) << service.requestLog();
    clock.advance(2s);
    ASSERT_TRUE(waitForFailedUpload(2));
    clock.advance(4s);
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return !statuses.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(uploads.uploads().size(), 3u);
    EXPECT_EQ(statuses, std::vector<std::string>{kRetainedMessage});
    ASSERT_TRUE(waitForRunEnd());
    const auto left = queued("user-1");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 1u);
}

TEST_F(Capture, RefusalsForTheUserEndTheRunAfterOneRequestWithoutMessage) {
    // Refusals with login_required or account_changed end the run after a single request and post
    // no status, unlike service errors. Each pass signs in again before recording.
    for (const char* code : {"login_required", "account_changed"}) {
        uploads.failure = ScriptedAnswer::error(403, code);
        startCapture();
        const auto before = uploads.uploads().size();
        account->recordConversations({conversationEvent(std::string("m-") + code)}, "user-1");
        ASSERT_TRUE(waitForRunEnd());
        EXPECT_EQ(uploads.uploads().size(), before + 1) << code;
    }
    EXPECT_TRUE(statuses.empty());
}

TEST_F(Capture, WithoutAnEnabledPolicyNothingIsStoredOrSent) {
    // A missing policy and a disabled one are both checked, each after a fresh sign-in and profile
    // load.
    for (const bool present : {false, true}) {
        if (present) {
            signInService.profile["conversation_capture"] = capturePolicy(false);
        } else {
            signInService.profile.erase("conversation_capture");
        }
        startCapture();
        account->recordConversations({conversationEvent("m-1")}, "user-1");
        account->recordScopedConversations({conversationEvent("m-2").toJson()}, scopeOf("user-1"));
        EXPECT_FALSE(uploading()) << present;
        // When capture is off, not even the support folder is created.
        EXPECT_FALSE(std::filesystem::exists(supportFolder())) << present;
        EXPECT_TRUE(requestsTo(kUploadPath).empty()) << present;
        EXPECT_TRUE(statuses.empty()) << present;
    }
}

TEST_F(Capture, RecordsOfAnotherUserOrScopeAreDropped) {
    startCapture();
    // Records for user-2, for another scope, and a batch holding one malformed event are all
    // dropped. The valid m-5 in that batch is not sent on its own either.
    account->recordConversations({conversationEvent("m-1")}, "user-2");
    account->recordScopedConversations({conversationEvent("m-2").toJson()}, scopeOf("user-2"));
    account->recordScopedConversations({conversationEvent("m-3").toJson()}, scopeOf("signed-out"));
    auto malformed = conversationEvent("m-4").toJson();
    malformed.erase("original");
    account->recordScopedConversations({conversationEvent("m-5").toJson(), malformed}, scopeOf("user-1"));
    EXPECT_FALSE(uploading());
    EXPECT_FALSE(std::filesystem::exists(outboxFile("user-1")));
    EXPECT_TRUE(requestsTo(kUploadPath).empty());

    // A well-formed record for the signed-in user's scope is queued, uploaded and acknowledged,
    // leaving the outbox empty.
    account->recordScopedConversations({conversationEvent("m-6").toJson()}, scopeOf("user-1"));
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(queued("user-1"), ConversationOutbox::Items{});
    EXPECT_EQ(uploads.acceptedMessageIDs(), std::vector<std::string>{"m-6"});
    EXPECT_TRUE(statuses.empty());
}

TEST_F(Capture, EntriesOfOneAccountAreNeverSentWithAnotherAccountsToken) {
    uploads.failure = ScriptedAnswer::error(503, "service_unavailable");
    startCapture();
    account->recordConversations({conversationEvent("m-of-user-1")}, "user-1");
    ASSERT_TRUE(waitForFailedUpload(1));
    clock.advance(2s);
    ASSERT_TRUE(waitForFailedUpload(2));
    clock.advance(4s);
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return !statuses.empty(); }, std::chrono::seconds(10)));
    // Clearing the failure lets later uploads succeed, so any upload made under user-2's token
    // would show up below.
    uploads.failure.reset();

    // The second account's outbox cannot be made: its account folder is taken by a file.
    writeFile(supportFolder() / "Accounts" / scopeOf("user-2"), "in the way");
    signInService.profile["user_id"] = "user-2";
    // Changing the profile's user id and signing in again makes user-2 the account. Its outbox
    // cannot be created because of the planted file, so nothing is queued and kStorageMessage is
    // posted.
    startCapture();
    const std::string secondToken = "Bearer " + signInService.accessToken();
    account->recordConversations({conversationEvent("m-of-user-2")}, "user-2");
    EXPECT_FALSE(uploading());

    // No upload request carries user-2's bearer token, including any retry of user-1's entry.
    for (const auto& request : requestsTo(kUploadPath)) {
        EXPECT_NE(request.header("Authorization"), secondToken) << request.body;
    }
    EXPECT_EQ(statuses.back(), kStorageMessage);
    const auto left = queued("user-1");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 1u) << "the first account's entry waits for its own sign-in";
}

TEST_F(Capture, DeliveredBatchesAreAcknowledged) {
    startCapture();
    std::vector<ConversationEvent> events;
    for (int i = 0; i < 45; ++i) {
        events.push_back(conversationEvent("m-" + std::to_string(i)));
    }
    // The 45 events go out in two uploads, the first holding kBatchCount events. All 45 are
    // accepted, and the outbox ends empty.
    account->recordConversations(events, "user-1");
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(queued("user-1"), ConversationOutbox::Items{});
    ASSERT_EQ(uploads.uploads().size(), 2u);
    EXPECT_EQ(uploads.uploads()[0].events.size(), ConversationOutbox::kBatchCount);
    EXPECT_EQ(uploads.acceptedMessageIDs().size(), 45u);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(Capture, UnchangedMessagesAreFilteredBeforeTheOutbox) {
    startCapture();
    account->recordConversations({conversationEvent("m-1"), conversationEvent("m-2")}, "user-1");
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(queued("user-1"), ConversationOutbox::Items{});
    const std::string written = readFile(outboxFile("user-1"));

    // An identical repeat is filtered out before the outbox, so neither the file nor the upload
    // count changes.
    account->recordConversations({conversationEvent("m-1"), conversationEvent("m-2")}, "user-1");
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(readFile(outboxFile("user-1")), written) << "an unchanged repeat does not rewrite the file";
    EXPECT_EQ(uploads.uploads().size(), 1u);

    // m-1 with new original text counts as changed, so it is sent again and becomes the third
    // accepted message.
    account->recordConversations({conversationEvent("m-1", "你好吗")}, "user-1");
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(uploads.acceptedMessageIDs().size(), 3u);
    EXPECT_EQ(uploads.uploads().back().events,
              nlohmann::json::array({conversationEvent("m-1", "你好吗").toJson()}));
}

TEST_F(Capture, AnOutboxThisDeviceCannotOpenIsMovedAsideAndAFreshOneStarts) {
    writeFile(outboxFile("user-1"), "sealed under another device key");
    // During startCapture, a file that cannot be opened with this device's key is renamed with an
    // .unreadable- suffix, and a new outbox takes its place.
    startCapture();
    auto aside = outboxFile("user-1");
    aside += ".unreadable-1700000000";
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(readFile(aside), "sealed under another device key");

    account->recordConversations({conversationEvent("m-1")}, "user-1");
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(uploads.acceptedMessageIDs(), std::vector<std::string>{"m-1"});
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(readFile(aside), "sealed under another device key") << "never overwritten or deleted";
}

TEST_F(Capture, RetentionPrunesOldEntriesAtEachPreparation) {
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t retentionDays;
        std::chrono::seconds later;
        bool kept;
    };
    // The refused uploads leave each entry queued for the next profile load to prune.
    uploads.failure = ScriptedAnswer::error(403, "login_required");
    // Signs in without loading the profile; each case then loads it with its own retention policy.
    signIn();
    for (const auto& [days, later, kept] :
         {Case{-1, 0s, true}, Case{-1, 1s, false}, Case{0, 0s, true}, Case{30, 30 * 24h, true},
          Case{30, 30 * 24h + 1s, false}, Case{kHuge, 100 * 365 * 24h, true}}) {
        signInService.profile["conversation_capture"] = capturePolicy(true, days);
        ASSERT_TRUE(run(account->profile()));
        const auto event =
            conversationEvent("m-" + std::to_string(days) + "-" + std::to_string(later.count()));
        account->recordConversations({event}, "user-1");
        // Waits for the refused run to end, so the entry is still queued when the clock moves on.
        ASSERT_TRUE(waitForRunEnd());
        clock.advance(later);
        ASSERT_TRUE(run(account->profile()));
        const auto items = queued("user-1");
        ASSERT_TRUE(items);
        EXPECT_EQ(items->contains(ConversationOutbox::entryKey(event)), kept) << days << " " << later.count();
        // The second profile load may start another run, which must end before the next case.
        ASSERT_TRUE(waitForRunEnd());
    }
    EXPECT_TRUE(statuses.empty());
}

TEST_F(Capture, AVolatileClientKeepsItsOutboxesInAFreshTemporaryFolder) {
    const auto temporary = home.path() / "tmp";
    std::filesystem::create_directories(temporary);
    // TMPDIR points into the isolated home. An account kept in memory then writes its outboxes
    // under one vx-capture- folder there, and nothing under the support folder.
    vexilo::testing::ScopedEnvironment tmpdir{"TMPDIR", temporary.string()};
    account = makeAccount(IdentityStorage::Memory);
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "nothing is made at construction";

    startCapture();
    account->recordConversations({conversationEvent("m-1")}, "user-1");
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(uploads.acceptedMessageIDs(), std::vector<std::string>{"m-1"});
    std::vector<std::filesystem::path> roots(std::filesystem::directory_iterator(temporary), {});
    ASSERT_EQ(roots.size(), 1u);
    // rfind at position 0 checks that the folder name starts with vx-capture-.
    EXPECT_EQ(roots[0].filename().string().rfind("vx-capture-", 0), 0u);
    // Scope folders sit directly under that root, with no Accounts or ConversationOutbox level,
    // and the one for user-1 ends empty.
    EXPECT_EQ(queuedIn(roots[0] / scopeOf("user-1"), "user-1"), ConversationOutbox::Items{});
    EXPECT_TRUE(std::filesystem::exists(roots[0] / scopeOf("user-1") / "conversation-outbox.aes"));
    EXPECT_FALSE(std::filesystem::exists(supportFolder()));
}

}  // namespace
}  // namespace vexilo::account
