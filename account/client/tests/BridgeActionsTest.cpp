// The bridge operation of the account client: every action with its checks and reply shapes, against the
// fake service and a recording voice handler, and one status request through a real bridge socket.
#include <future>
#include <stdexcept>

#include "AccountTestFixture.h"
#include "FakeBridgeActionsService.h"
#include "FakeUploadService.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "account/bridge/PlatformAppBridge.h"
#include "account/bridge/tests/BridgeTestClient.h"
#include "account/client/PlatformVoiceBridge.h"

namespace vexilo::account {
namespace {

using nlohmann::json;

/// How the recording voice handler ends a call.
enum class HandlerOutcome { Reply, PlatformFailure, DecodingFailure, Throw };

// One call seen by the recording handler: the payload it got and the account passed with it. Calls
// are kept in order, so a test can show that a refused request never reached the handler.
struct VoiceCall {
    common::JsonObject payload;
    std::string account;
};

// The fixture installs the recording voice handler when it is built and clears it when it is
// destroyed, because that handler is static state of PlatformVoiceBridge.
class BridgeActions : public AccountTest {
  protected:
    BridgeActions() { installHandler(); }
    // The handler must be reset to empty here. The installed lambda captures this, and any later
    // call would otherwise touch the members of a destroyed fixture.
    ~BridgeActions() override { PlatformVoiceBridge::setHandler({}); }

    void installHandler() {
        // The handler records each call before it picks an outcome. Every outcome, including the
        // failures and the throwing one, therefore leaves one entry in calls.
        PlatformVoiceBridge::setHandler(
            [this](common::JsonObject payload,
                   std::string voiceAccount) -> QCoro::Task<Expected<common::JsonObject, AccountError>> {
                calls.push_back({payload, voiceAccount});
                switch (outcome) {
                    case HandlerOutcome::PlatformFailure:
                        co_return Unexpected{PlatformError{"voice_busy"}};
                    case HandlerOutcome::DecodingFailure:
                        co_return Unexpected{DecodingError{"reply"}};
                    // The exception leaves the coroutine. The handler-failure test expects the
                    // bridge to report it as service_unavailable.
                    case HandlerOutcome::Throw:
                        throw std::runtime_error("voice component failed");
                    case HandlerOutcome::Reply:
                        break;
                }
                // A plain reply echoes the payload's command as handled, or null when the payload
                // has none. For example, a cancel payload yields {handled: "cancel"}.
                co_return common::JsonObject{
                    {"handled", payload.contains("command") ? payload["command"] : json()}};
            });
    }

    // Runs the account's bridge coroutine to completion and returns its reply. Every reply checked
    // in this file has one of the two shapes built below.
    json bridge(const json& request) { return run(account->bridge(request)); }
    // A refused request is ok false with a code; an answered one is ok true with a result.
    static json failure(const char* code) { return {{"ok", false}, {"code", code}}; }
    static json success(json result) { return {{"ok", true}, {"result", std::move(result)}}; }

    /// Signs in as "user-1" with this many voice seconds left and the password as given.
    void signInWith(std::int64_t voiceSecondsLeft, bool mustChangePassword = false) {
        // Voice left is the limit minus the authorised seconds. With a limit of 1000 and
        // voiceSecondsLeft of 59, authorized_voice_seconds becomes 941.
        signInService.profile["usage"]["authorized_voice_seconds"] = 1000 - voiceSecondsLeft;
        signInService.profile["usage"]["voice_limit_seconds"] = 1000;
        signInService.profile["must_change_password"] = mustChangePassword;
        signIn();
    }

    // The expected scope is the SHA-256 hex digest of the service origin, one NUL byte and the
    // user id. The NUL keeps the origin and the user apart.
    std::string scopeOf(const std::string& user) const {
        return common::sha256Hex(service.origin() + std::string(1, '\0') + user);
    }

    // Builds count well-formed capture events that differ only in message_id (m0, m1, and so on).
    // The capture test uses 100 and 101 to probe the size bound.
    static json events(std::size_t count) {
        json list = json::array();
        for (std::size_t index = 0; index < count; ++index) {
            list.push_back({{"conversation_id", "c"},
                            {"message_id", "m" + std::to_string(index)},
                            {"title", "t"},
                            {"channel", "browser"},
                            {"speaker", "ours"},
                            {"original", "你好"},
                            {"translation", "hello"},
                            {"source_language", "zh"},
                            {"target_language", "en"},
                            {"confirmed", true}});
        }
        return list;
    }

    vexilo::testing::IsolatedHome home;
    // The fake service answers each pass-through action with the path it was reached on and the
    // body it received.
    vexilo::testing::FakeBridgeActionsService actions{service};
    // The upload fake stamps arrivals with the test clock, so retry gaps are measured on that
    // clock.
    vexilo::testing::FakeUploadService uploads{service, signInService, [this] { return clock.now(); }};
    // Set by a test before a bridge call, to choose how the handler ends that call.
    HandlerOutcome outcome = HandlerOutcome::Reply;
    std::vector<VoiceCall> calls;
};

TEST_F(BridgeActions, StatusSummarisesTheSignedInAccount) {
    const json enabled{{"enabled", true}, {"retention_days", 30}, {"organization_ids", json::array()}};
    const json disabled{{"enabled", false}, {"retention_days", 30}, {"organization_ids", json::array()}};
    struct Case {
        const char* name;
        json capture;
        std::int64_t usedTokens;
        std::int64_t voiceSecondsLeft;
        bool captureEnabled;
        bool textAvailable;
        bool voiceAvailable;
    };
    // Authorised seconds are 600 minus the seconds left. The cases show that 60 seconds left keeps
    // voice available while 59 does not. They also show that 100000 used tokens makes text
    // unavailable while 99999 does not.
    const Case cases[] = {
        {"no policy, quota left", nullptr, 0, 600, false, true, true},
        {"enabled policy, text used up", enabled, 100000, 60, true, false, true},
        {"disabled policy, under a minute of voice", disabled, 99999, 59, false, true, false},
    };
    signIn();
    for (const auto& item : cases) {
        // Each case starts from a fresh sample profile, so a capture policy set in one case never
        // leaks into the next.
        signInService.profile = vexilo::testing::sampleProfile("user-1");
        if (!item.capture.is_null()) {
            signInService.profile["conversation_capture"] = item.capture;
        }
        signInService.profile["usage"]["used_tokens"] = item.usedTokens;
        signInService.profile["usage"]["authorized_voice_seconds"] = 600 - item.voiceSecondsLeft;
        // The caller's account plays no part in a status request.
        EXPECT_EQ(bridge({{"action", "status"}, {"account_id", "someone-else"}}),
                  success({{"account_id", "user-1"},
                           {"scope", scopeOf("user-1")},
                           {"capture_enabled", item.captureEnabled},
                           {"text_available", item.textAvailable},
                           {"voice_available", item.voiceAvailable}}))
            << item.name;
    }
    // A length of 64 confirms that the scope is a full SHA-256 hex digest.
    EXPECT_EQ(scopeOf("user-1").size(), 64u);
}

// A signed-out client is refused with login_required. A signed-in user who must change the
// password gets password_change_required instead of a status.
TEST_F(BridgeActions, StatusRefusesASignedOutClientAndAPasswordChange) {
    EXPECT_EQ(bridge({{"action", "status"}}), failure("login_required"));
    signInWith(600, true);
    EXPECT_EQ(bridge({{"action", "status"}}), failure("password_change_required"));
}

TEST_F(BridgeActions, UnknownOrMalformedActionsAreInvalidRequests) {
    signIn();
    // Action names must match exactly and must be strings. A request that is not an object, or
    // that has no action, is also invalid.
    for (const json& request : {json{{"action", "Status"}}, json{{"action", ""}}, json{{"action", 42}},
                                json{{"payload", json::object()}}, json::array(), json("status")}) {
        EXPECT_EQ(bridge(request), failure("invalid_request")) << request.dump();
    }
}

TEST_F(BridgeActions, ServiceActionsPassThePayloadAndTheReplyThrough) {
    struct Case {
        const char* action;
        const char* path;
        bool wrapped;
    };
    // translate sends the payload as the request body itself. The three voice actions wrap it
    // under a payload key, which is what wrapped selects.
    const Case cases[] = {
        {"translate", "/v1/translate", false},
        {"recognize", "/v1/voice/recognize", true},
        {"customization", "/v1/voice/customization", true},
        {"SpeechSynthesizer", "/v1/voice/SpeechSynthesizer", true},
    };
    const json payload{{"text", "你好"}, {"target", "en"}, {"nested", {{"n", 1.5}}}};
    signIn();
    for (const auto& item : cases) {
        const json sent = item.wrapped ? json{{"payload", payload}} : payload;
        EXPECT_EQ(bridge({{"action", item.action}, {"account_id", "user-1"}, {"payload", payload}}),
                  success({{"path", item.path}, {"received", sent}}))
            << item.action;
        // Exactly one request reached the path, and it carried the bearer token of the current
        // sign-in.
        ASSERT_EQ(requestsTo(item.path).size(), 1u) << item.action;
        EXPECT_EQ(requestsTo(item.path).front().header("Authorization"),
                  "Bearer " + signInService.accessToken());

        // Without an account nothing is sent; another account is refused before anything is sent.
        EXPECT_EQ(bridge({{"action", item.action}, {"payload", payload}}), failure("login_required"));
        // Both refusals happen before any request is made, which the count still being one below
        // confirms.
        EXPECT_EQ(bridge({{"action", item.action}, {"account_id", "user-2"}, {"payload", payload}}),
                  failure("account_changed"));
        EXPECT_EQ(requestsTo(item.path).size(), 1u) << item.action;
    }
    // A missing or mistyped payload goes out as an empty object.
    EXPECT_EQ(bridge({{"action", "recognize"}, {"account_id", "user-1"}, {"payload", "text"}}),
              success({{"path", "/v1/voice/recognize"}, {"received", {{"payload", json::object()}}}}));
    EXPECT_EQ(bridge({{"action", "translate"}, {"account_id", "user-1"}}),
              success({{"path", "/v1/translate"}, {"received", json::object()}}));
}

TEST_F(BridgeActions, ServiceFailuresKeepTheirCodes) {
    signIn();
    // A scripted 402 answer with code text_quota_exhausted reaches the caller under that same
    // code.
    service.answer("POST", "/v1/translate",
                   vexilo::testing::ScriptedAnswer::error(402, "text_quota_exhausted"));
    EXPECT_EQ(bridge({{"action", "translate"}, {"account_id", "user-1"}}), failure("text_quota_exhausted"));
    // An answer that is not JSON is no PlatformError of its own.
    service.answer("POST", "/v1/voice/recognize", vexilo::testing::ScriptedAnswer::text(200, "not json"));
    // A 200 answer whose body is not JSON is reported with the generic service_unavailable.
    EXPECT_EQ(bridge({{"action", "recognize"}, {"account_id", "user-1"}}), failure("service_unavailable"));
}

TEST_F(BridgeActions, BrowserVoiceChecksTheAccountAndTheVoiceQuota) {
    struct Case {
        const char* name;
        json request;
        std::int64_t voiceSecondsLeft;
        bool mustChangePassword;
        std::optional<const char*> code;  // none: the handler is reached with "user-1"
    };
    // start and submit need at least 60 seconds of voice: 59 is refused and 60 passes. The quota
    // is not checked for poll with 10 seconds left or for a payload with no command. A user who
    // must change the password is refused as account_changed.
    const Case cases[] = {
        {"poll with 10 s left", {{"command", "poll"}}, 10, false, std::nullopt},
        {"start with 59 s left", {{"command", "start"}}, 59, false, "voice_quota_exhausted"},
        {"submit with 59 s left", {{"command", "submit"}}, 59, false, "voice_quota_exhausted"},
        {"start with 60 s left", {{"command", "start"}}, 60, false, std::nullopt},
        {"no command", json::object(), 0, false, std::nullopt},
        {"start for a user who must change the password",
         {{"command", "start"}},
         600,
         true,
         "account_changed"},
    };
    for (const auto& item : cases) {
        // Signing in again for every case sets the quota and the password flag. Clearing calls
        // makes the checks below cover this request alone.
        signInWith(item.voiceSecondsLeft, item.mustChangePassword);
        calls.clear();
        const json reply =
            bridge({{"action", "browserVoice"}, {"account_id", "user-1"}, {"payload", item.request}});
        if (item.code) {
            EXPECT_EQ(reply, failure(*item.code)) << item.name;
            EXPECT_TRUE(calls.empty()) << item.name;
            continue;
        }
        // The handler echoes the command, or null for the payload that has none.
        EXPECT_EQ(reply, success({{"handled", item.request.value("command", json())}})) << item.name;
        ASSERT_EQ(calls.size(), 1u) << item.name;
        EXPECT_EQ(json(calls.front().payload), item.request) << item.name;
        EXPECT_EQ(calls.front().account, "user-1") << item.name;
    }

    signInWith(600);
    calls.clear();
    // Without an account id, or with another user's id, the request is refused before it reaches
    // the handler, so calls stays empty.
    EXPECT_EQ(bridge({{"action", "browserVoice"}, {"payload", {{"command", "poll"}}}}),
              failure("login_required"));
    EXPECT_EQ(
        bridge({{"action", "browserVoice"}, {"account_id", "user-2"}, {"payload", {{"command", "poll"}}}}),
        failure("account_changed"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeActions, BrowserVoiceCancelAlwaysReachesTheHandler) {
    // Signed out, without an account and over quota: the cancel still arrives, with an empty account.
    const json request{{"action", "browserVoice"}, {"payload", {{"command", "cancel"}, {"id", 7}}}};
    EXPECT_EQ(bridge(request), success({{"handled", "cancel"}}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().account, "");
    EXPECT_EQ(json(calls.front().payload), (json{{"command", "cancel"}, {"id", 7}}));
    // A cancel makes no service request at all.
    EXPECT_TRUE(service.requests().empty()) << service.requestLog();

    // With no handler installed, both a signed-out cancel and a signed-in start get
    // app_unavailable.
    PlatformVoiceBridge::setHandler({});
    EXPECT_EQ(bridge(request), failure("app_unavailable"));
    signInWith(600);
    EXPECT_EQ(
        bridge({{"action", "browserVoice"}, {"account_id", "user-1"}, {"payload", {{"command", "start"}}}}),
        failure("app_unavailable"));
}

TEST_F(BridgeActions, BrowserVoiceHandlerFailuresBecomeCodes) {
    signInWith(600);
    // A PlatformError keeps its own code. A decoding failure and a thrown exception both become
    // service_unavailable.
    const std::pair<HandlerOutcome, const char*> cases[] = {
        {HandlerOutcome::PlatformFailure, "voice_busy"},
        {HandlerOutcome::DecodingFailure, "service_unavailable"},
        {HandlerOutcome::Throw, "service_unavailable"},
    };
    for (const auto& [handlerOutcome, code] : cases) {
        outcome = handlerOutcome;
        // cancel and finish are checked alike for each handler outcome.
        for (const char* command : {"cancel", "finish"}) {
            EXPECT_EQ(bridge({{"action", "browserVoice"},
                              {"account_id", "user-1"},
                              {"payload", {{"command", command}}}}),
                      failure(code))
                << command;
        }
    }
}

TEST_F(BridgeActions, CaptureChecksTheStoredSignInAndTheEvents) {
    const auto capture = [this](json request) {
        request["action"] = "captureConversation";
        return bridge(request);
    };
    // Before any sign-in, a request naming an account is refused as account_changed, not
    // login_required.
    EXPECT_EQ(capture({{"account_id", "user-1"}}), failure("account_changed")) << "nobody signed in";
    signIn();
    // Counts the requests made so far after sign-in, so the checks below can be shown to send
    // nothing.
    const auto sentBefore = service.requests().size();
    EXPECT_EQ(capture(json::object()), failure("login_required"));
    EXPECT_EQ(capture({{"account_id", "user-2"}}), failure("account_changed"));
    // No profile has been loaded since sign-in, so there is no capture policy. Valid events are
    // answered with accepted false.
    EXPECT_EQ(capture({{"account_id", "user-1"}}), success({{"accepted", false}})) << "no policy loaded yet";
    // 100 events is within the bound. 101 is refused as invalid_response, and the same refusal is
    // checked again after capture is enabled.
    EXPECT_EQ(capture({{"account_id", "user-1"}, {"payload", {{"events", events(100)}}}}),
              success({{"accepted", false}}));
    EXPECT_EQ(capture({{"account_id", "user-1"}, {"payload", {{"events", events(101)}}}}),
              failure("invalid_response"));

    json oneMalformed = events(10);
    oneMalformed[4].erase("speaker");
    // An event missing speaker, or an events value that is not an array, fails with
    // service_unavailable.
    for (const json& value : {oneMalformed, json("events"), json(3), json(nullptr), json::object()}) {
        EXPECT_EQ(capture({{"account_id", "user-1"}, {"payload", {{"events", value}}}}),
                  failure("service_unavailable"))
            << value.dump();
    }
    EXPECT_EQ(service.requests().size(), sentBefore) << "the checks send nothing";

    // "accepted" follows the capture policy of the last loaded profile; with it enabled the events are queued
    // and uploaded, and a refused request queues nothing.
    signInService.profile["conversation_capture"] = {
        {"enabled", true}, {"retention_days", 30}, {"organization_ids", json::array()}};
    // Reloading the profile lets the account take the enabled policy. After that, a single valid
    // event is accepted.
    ASSERT_TRUE(run(account->profile()));
    EXPECT_EQ(capture({{"account_id", "user-1"}, {"payload", {{"events", events(101)}}}}),
              failure("invalid_response"));
    EXPECT_EQ(capture({{"account_id", "user-1"}, {"payload", {{"events", events(1)}}}}),
              success({{"accepted", true}}));
    // Until the upload run has ended too: a run cut off mid-request would never finish.
    static_cast<void>(vexilo::testing::waitUntil([&] {
        return !uploads.acceptedMessageIDs().empty() &&
               !PlatformAccountTestAccess::uploadingConversations(*account);
    }));
    EXPECT_FALSE(PlatformAccountTestAccess::uploadingConversations(*account));
    // Only m0 is uploaded. The 100 events sent before any policy was loaded were not kept, and the
    // refused 101 queued nothing.
    EXPECT_EQ(uploads.acceptedMessageIDs(), std::vector<std::string>{"m0"});
}

/// Asks "status" through a real bridge socket served by the account's bridge operation; the client blocks on
/// its socket while this thread serves the fake service and the account client.
auto statusThroughSocket(PlatformAccount& account) {
    // Each request read from the socket is answered by calling account.bridge with it.
    PlatformAppBridge bridgeServer(&account,
                                   [&account](json request) { return account.bridge(std::move(request)); });
    const auto started = bridgeServer.start();
    EXPECT_TRUE(started) << started.error().description();
    // roundTrip blocks, so the client runs on a thread of its own while this thread keeps serving.
    auto reply = std::async(std::launch::async, [] {
        return testing::roundTrip({{"action", "status"}, {"payload", json::object()}});
    });
    // A zero-length wait_for only tests readiness and never blocks. The waitUntil result is
    // discarded, and get below blocks if the reply is still not ready.
    static_cast<void>(vexilo::testing::waitUntil(
        [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return reply.get();
}

TEST_F(BridgeActions, ASocketClientGetsTheStatusOfTheSignedInAccount) {
    account = makeAccount(IdentityStorage::Memory);
    signIn();
    const auto answer = statusThroughSocket(*account);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, success({{"account_id", "user-1"},
                                {"scope", scopeOf("user-1")},
                                {"capture_enabled", false},
                                {"text_available", true},
                                {"voice_available", true}}));
    // The status request led to exactly one request to the device path.
    EXPECT_EQ(requestsTo("/v1/account/device").size(), 1u);
}

TEST_F(BridgeActions, ASocketClientGetsAnUnavailableStatusWhenTheProfileDoesNotDecode) {
    account = makeAccount(IdentityStorage::Memory);
    signIn();
    // 1e400 is beyond the range of a double, so the profile does not decode. The bridge must still
    // reply, with service_unavailable, rather than close the socket.
    service.answer("POST", "/v1/account/device",
                   vexilo::testing::ScriptedAnswer::text(200, R"({"user_id":"u","x":1e400})"));
    const auto answer = statusThroughSocket(*account);
    ASSERT_TRUE(answer) << "the connection closed without a reply";
    EXPECT_EQ(*answer, failure("service_unavailable"));
}

}  // namespace
}  // namespace vexilo::account
