/// \file
/// Tests of the bridge client against a real bridge server: the request it sends and the envelope rules.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <chrono>
#include <mutex>

#include "FakeApplication.h"
#include "RawBridgeReplier.h"
#include "TemporaryFolder.h"
#include "account/bridge/PlatformBridgeClient.h"

namespace vexilo::account::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class PlatformBridgeClientTest : public ::testing::Test {
  protected:
    // Runs after every member below is constructed, since members are built before the constructor
    // body.
    PlatformBridgeClientTest() { ensureCoreApplication(); }

    /// Serves each request with the reply stored under its action, and records the requests.
    void serve() { ASSERT_TRUE(application.start()); }
    // Waits on the client's task through awaitResult, so each test reads a finished Expected; a
    // nullopt account is left out of the request.
    Expected<json, AccountError> call(std::string action, json payload = json::object(),
                                      std::optional<std::string> account = std::nullopt) {
        return awaitResult(client.call(std::move(action), std::move(payload), std::move(account)));
    }

    // Declared first, so it is built before and destroyed after the application and the client.
    vexilo::testing::IsolatedHome home;
    // Guards `replies` and `requests`, which the server's handler and the test body both touch.
    std::mutex mutex;
    std::map<std::string, json> replies;
    std::vector<json> requests;
    // An action with no stored reply gets a null JSON, because map::operator[] inserts a default
    // value.
    FakeApplication application{[this](json request) -> QCoro::Task<json> {
        std::lock_guard guard(mutex);
        requests.push_back(request);
        // "slow" waits 300 ms while still holding the lock, which the test of the caller's thread
        // relies on.
        if (request.value("action", "") == "slow") {
            co_await QCoro::sleepFor(300ms);
        }
        co_return replies[request.value("action", "")];
    }};
    PlatformBridgeClient client;
};

/// The service or client code of a failure; empty for a failure of another kind.
std::string codeOf(const AccountError& error) {
    const auto* platformError = error.platformError();
    return platformError != nullptr ? platformError->code : std::string();
}

TEST_F(PlatformBridgeClientTest, ReadsTheReplyEnvelope) {
    // Each reply is paired with the expected code, or "success"; "ok" must be a boolean, success
    // needs an object "result", and failure needs a text "code".
    const std::vector<std::pair<json, std::string>> cases{
        {{{"ok", true}, {"result", {{"text", "你好"}}}}, "success"},
        {{{"ok", true}}, "invalid_response"},
        {{{"ok", true}, {"result", "text"}}, "invalid_response"},
        {{{"ok", false}, {"code", "login_required"}}, "login_required"},
        {{{"ok", false}}, "invalid_response"},
        {{{"ok", false}, {"code", 5}}, "invalid_response"},
        {{{"ok", 1}, {"result", json::object()}}, "invalid_response"},
    };
    serve();
    for (const auto& [reply, expected] : cases) {
        // Every case reuses one action, so each iteration overwrites the previous reply.
        replies["translate"] = reply;
        const auto result = call("translate");
        if (expected == "success") {
            ASSERT_TRUE(result) << reply.dump();
            // The success value is the "result" member alone, not the whole envelope.
            EXPECT_EQ(*result, reply["result"]);
            continue;
        }
        ASSERT_FALSE(result) << reply.dump();
        EXPECT_EQ(codeOf(result.error()), expected) << reply.dump();
    }
}

TEST_F(PlatformBridgeClientTest, SendsTheAccountOnlyWhenGivenAndAnEmptyPayloadByDefault) {
    serve();
    // Only the recorded request matters here, so the results are discarded.
    static_cast<void>(call("status"));
    static_cast<void>(call("translate", {{"text", "hi"}}, "user-1"));
    // Taken before reading `requests`, since the server's handler appends to it.
    std::lock_guard guard(mutex);
    ASSERT_EQ(requests.size(), 2U);
    // No payload or account was given, so the request carries an empty object payload and no
    // "account_id" key.
    EXPECT_EQ(requests[0], (json{{"action", "status"}, {"payload", json::object()}}));
    EXPECT_EQ(requests[1],
              (json{{"action", "translate"}, {"payload", {{"text", "hi"}}}, {"account_id", "user-1"}}));
}

// No serve() call, so nothing listens on the socket.
TEST_F(PlatformBridgeClientTest, FailsWithAppUnavailableWithoutAServer) {
    const auto result = call("status");
    ASSERT_FALSE(result);
    EXPECT_EQ(codeOf(result.error()), "app_unavailable");
}

TEST_F(PlatformBridgeClientTest, RefusesATooLargeRequestWithoutSendingIt) {
    serve();
    // A 12,000,000-byte text must be refused on the client side; the empty `requests` shows
    // nothing reached the server.
    const auto result = call("translate", {{"text", std::string(12'000'000, 'x')}});
    ASSERT_FALSE(result);
    EXPECT_EQ(codeOf(result.error()), "invalid_request");
    std::lock_guard guard(mutex);
    EXPECT_TRUE(requests.empty());
}

TEST_F(PlatformBridgeClientTest, NeverBlocksTheCallersThread) {
    serve();
    replies["slow"] = {{"ok", true}, {"result", json::object()}};
    const auto started = std::chrono::steady_clock::now();
    // The server sleeps 300 ms for "slow", so returning in under 100 ms proves the call only
    // starts a pending task.
    auto pending = client.call("slow");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms) << "the call waited on the caller's thread";
    EXPECT_TRUE(awaitResult(std::move(pending)));
}

TEST(AwaitResult, AThrowingTaskEndsTheWaitWithItsText) {
    ensureCoreApplication();
    const auto throwing = []() -> QCoro::Task<Expected<json, AccountError>> {
        // The sleep makes the task throw after it has suspended, not while it is being created.
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("handler broke");
    };
    try {
        static_cast<void>(awaitResult(throwing()));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        // awaitResult rethrows as runtime_error, with its own prefix before the task's text.
        EXPECT_EQ(std::string(error.what()), "the awaited task threw: handler broke");
    }
}

TEST_F(PlatformBridgeClientTest, TellsABodyThatIsNotJsonFromJsonThatIsNotAnObject) {
    {
        // Scoped so this replier is destroyed (its thread joined and socket file removed) before
        // the second one binds the same path.
        RawBridgeReplier application("<html>service error</html>");
        const auto result = call("status");
        ASSERT_FALSE(result);
        // A body that is not JSON fails as a decoding error, which carries no platform code.
        EXPECT_TRUE(std::holds_alternative<DecodingError>(result.error().reason()));
        EXPECT_EQ(application.requests(), 1);
    }
    RawBridgeReplier application(R"(["ok", true])");
    const auto result = call("status");
    ASSERT_FALSE(result);
    // Valid JSON that is not an object is an envelope failure instead.
    EXPECT_EQ(codeOf(result.error()), "invalid_response");
}

}  // namespace
}  // namespace vexilo::account::testing
