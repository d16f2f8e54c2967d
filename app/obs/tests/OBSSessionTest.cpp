/// \file
/// The obs-websocket session against the scripted server: authentication, handshake failures, the
/// handshake and request limits, matching of overlapping replies, and the ways a connection ends.
#include <QProcess>

#include "OBSTestFixture.h"
#include "app/obs/OBSAuthentication.h"

namespace vexilo::obs::testing {
namespace {

class OBSSessionTest : public OBSTest {
  protected:
    // The session inside the fixture's backend, reached through the test access class; every
    // request and connection in these tests goes through it.
    OBSSession& session = Access::session(*backend);

    /// Starts a request; its reply lands in the returned slot.
    std::shared_ptr<std::optional<Reply>> start(std::string type) {
        // The slot is shared between the caller and the detached coroutine, so it outlives
        // whichever finishes first; it stays empty until the reply arrives, which lets tests see
        // whether a request is still pending.
        auto slot = std::make_shared<std::optional<Reply>>();
        [](QCoro::Task<Reply> task, std::shared_ptr<std::optional<Reply>> out) -> QCoro::Task<> {
            out->emplace(co_await std::move(task));
        }(session.request(std::move(type)), slot);
        return slot;
    }
    // The password defaults to empty; `drive` returns no value if the connection does not finish
    // within its limit.
    std::optional<Expected<void, OBSError>> connectTo(const std::string& password = "") {
        return drive(session.connect(server.port(), password));
    }
};

// A reference value from the external openssl tool: base64(SHA-256(base64(SHA-256(password +
// salt)) + challenge)), with the tool's trailing newline trimmed off each digest.
std::string opensslAuthentication(const std::string& password, const std::string& salt,
                                  const std::string& challenge) {
    auto digest = [](const std::string& input) {
        QProcess shell;
        shell.start("sh", {"-c", "openssl dgst -sha256 -binary | base64"});
        shell.write(QByteArray::fromStdString(input));
        shell.closeWriteChannel();
        shell.waitForFinished(10000);
        return shell.readAllStandardOutput().trimmed().toStdString();
    };
    return digest(digest(password + salt) + challenge);
}

TEST_F(OBSSessionTest, AuthenticationMatchesOpenSsl) {
    // The passwords cover an ordinary one, an empty one, and non-ASCII text with spaces, so the
    // product's encoding must match openssl byte for byte.
    for (const std::string password : {"secretpw", "", "密码 with spaces"}) {
        EXPECT_EQ(obsAuthentication(password, server.salt, server.challenge),
                  opensslAuthentication(password, server.salt, server.challenge))
            << password;
    }
}

TEST_F(OBSSessionTest, IdentifiesWithThePasswordAndWithoutOneWhenNotAsked) {
    server.password = "secretpw";
    const auto connected = connectTo("secretpw");
    ASSERT_TRUE(connected && *connected) << connected->error().description();
    // Frame 0 is the Identify message the client sends: op 1, rpcVersion 1, no event
    // subscriptions, and the digest computed from the server's salt and challenge.
    const Json identify = server.frames.at(0);
    EXPECT_EQ(identify["op"], 1);
    EXPECT_EQ(identify["d"]["rpcVersion"], 1);
    EXPECT_EQ(identify["d"]["eventSubscriptions"], 0);
    EXPECT_EQ(identify["d"]["authentication"], obsAuthentication("secretpw", server.salt, server.challenge));

    // Three hellos without usable authentication data: no authentication object, a challenge with
    // no salt, and a salt that is not a string. Each one must lead to an Identify without
    // authentication, even though a password is given.
    for (const std::string hello :
         {R"({"op":0,"d":{"rpcVersion":1}})", R"({"op":0,"d":{"authentication":{"challenge":"c"}}})",
          R"({"op":0,"d":{"authentication":{"challenge":"c","salt":5}}})"}) {
        server.password.reset();
        server.hello = hello;
        server.frames.clear();
        const auto plain = connectTo("ignored");
        ASSERT_TRUE(plain && *plain) << hello;
        EXPECT_FALSE(server.frames.at(0)["d"].contains("authentication")) << hello;
    }
}

TEST_F(OBSSessionTest, WrongPasswordEndsTheHandshake) {
    server.password = "secretpw";
    const auto connected = connectTo("wrong");
    ASSERT_TRUE(connected);
    ASSERT_FALSE(*connected);
    // A rejected password ends with the transport's error rather than an `OBSFailure`, and the
    // description must not contain the password text.
    EXPECT_FALSE(connected->error().failure())
        << "the transport's error: " << connected->error().description();
    EXPECT_EQ(connected->error().description().find("wrong"), std::string::npos);
}

TEST_F(OBSSessionTest, MalformedHandshakesFailWithTheirTexts) {
    const struct {
        std::optional<std::string> hello;
        std::optional<std::string> identified;
        std::string expected;
    } cases[] = {
        {R"({"op":1,"d":{}})", std::nullopt, "OBS WebSocket 握手格式不正确。"},
        {R"({"op":0})", std::nullopt, "OBS WebSocket 握手格式不正确。"},
        {R"({"op":"0","d":{}})", std::nullopt, "OBS WebSocket 握手格式不正确。"},
        {R"([0])", std::nullopt, "OBS 返回了无效 JSON。"},
        {std::nullopt, R"({"op":3,"d":{}})", "OBS WebSocket 身份验证失败。"},
        {std::nullopt, R"("identified")", "OBS 返回了无效 JSON。"},
    };
    // The hellos have a wrong op, no "d", an op given as a string, or are not an object; the
    // identified replies have an unexpected op or are not an object. Each case must produce its
    // own fixed text.
    for (const auto& [hello, identified, expected] : cases) {
        server.hello = hello;
        server.identified = identified;
        const auto connected = connectTo();
        ASSERT_TRUE(connected);
        ASSERT_FALSE(*connected);
        EXPECT_EQ(connected->error().description(), expected);
    }
    // Text that is not JSON, and a number that no double can hold: both fail with the parser's
    // error, not with an `OBSFailure`.
    for (const std::string unreadable : {"{not json", R"({"op":0,"d":{"rpcVersion":1e400}})"}) {
        server.hello = unreadable;
        const auto unparsable = connectTo();
        ASSERT_TRUE(unparsable && !*unparsable) << unreadable;
        EXPECT_FALSE(unparsable->error().failure())
            << "the parser's own error passes through: " << unreadable;
    }
}

TEST_F(OBSSessionTest, HandshakeTimerClosesASilentServerAfterFiveSeconds) {
    server.silentHandshake = true;
    std::optional<Expected<void, OBSError>> result;
    // Result is taken by reference because it lives on this test's stack until the end.
    [](QCoro::Task<Expected<void, OBSError>> task,
       std::optional<Expected<void, OBSError>>& out) -> QCoro::Task<> {
        out.emplace(co_await std::move(task));
    }(session.connect(server.port(), ""), result);
    // The 5 s limit falls between 4.9 s and 5.1 s, so the first pass must leave the connection
    // pending and the second must end it.
    pass(4900ms, 100ms);
    EXPECT_FALSE(result) << "still waiting before five seconds";
    pass(200ms, 100ms);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(result->error().failure());
}

TEST_F(OBSSessionTest, OverlappingRepliesAreMatchedByIdentifier) {
    // Five scripted requests: one kept silent, one plain reply, one sent as a binary frame, one
    // refused with code 604, and one with no data.
    server.script["First"] = {Answer{.silent = true}};
    server.script["Second"] = {replied({{"value", 2}})};
    server.script["Binary"] = {Answer{.data = {{"value", 3}}, .binary = true}};
    server.script["Refused"] = {failed(604)};
    server.script["Bare"] = {Answer{}};
    connectSession();
    const auto first = start("First");
    const auto second = start("Second");
    const auto binary = start("Binary");
    const auto refused = start("Refused");
    const auto bare = start("Bare");
    // All five are in flight at once. After 100 ms, four have answered and First has not, so
    // replies are matched by identifier rather than by order.
    pass(100ms);
    EXPECT_FALSE(*first);
    ASSERT_TRUE(*second && **second);
    EXPECT_EQ((**second)->at("value"), 2);
    ASSERT_TRUE(*binary && **binary);
    EXPECT_EQ((**binary)->at("value"), 3);
    ASSERT_TRUE(*refused && !**refused);
    EXPECT_EQ((**refused).error(),
              OBSError(OBSFailure{"OBS Refused 失败（604），请检查 OBS 输出状态。", "Refused", 604}));
    ASSERT_TRUE(*bare && **bare);
    EXPECT_EQ(***bare, Json::object());

    // Frame 0 is Identify, so frame 1 is First's request; its id has 36 characters and is upper
    // case.
    const std::string firstID = server.frames.at(1)["d"]["requestId"];
    EXPECT_EQ(firstID.size(), 36U);
    EXPECT_EQ(QString::fromStdString(firstID).toUpper().toStdString(), firstID);
    server.answer(firstID, "First", replied({{"value", 1}}));
    static_cast<void>(waitUntil([&] { return first->has_value(); }, 5s));
    ASSERT_TRUE(*first && **first);
    EXPECT_EQ((**first)->at("value"), 1);
}

TEST_F(OBSSessionTest, UnsuccessfulStatusWithoutCodeOrTypeReadsAsMinusOne) {
    connectSession();
    // The reply is sent by hand with `result` false and no code or request type, and the answer is
    // marked silent so the script adds no second reply. The failure then reads type "request" and
    // code -1.
    server.decide = [this](const std::string&, const Json&) -> std::optional<Answer> {
        const Json request = server.frames.back()["d"];
        server.send(Json{{"op", 7},
                         {"d", {{"requestId", request["requestId"]}, {"requestStatus", {{"result", false}}}}}}
                        .dump());
        return Answer{.silent = true};
    };
    const auto reply = drive(session.request("Anything"));
    ASSERT_TRUE(reply && !*reply);
    EXPECT_EQ(reply->error(),
              OBSError(OBSFailure{"OBS request 失败（-1），请检查 OBS 输出状态。", "request", -1}));
}

// After the 5 s limit, the late reply arrives; a pending count of 0 shows it was dropped rather
// than matched.
TEST_F(OBSSessionTest, RequestLimitFailsAfterFiveSecondsAndDropsTheLateReply) {
    server.script["Slow"] = {Answer{.silent = true}};
    connectSession();
    const auto slow = start("Slow");
    pass(4900ms, 100ms);
    EXPECT_FALSE(*slow);
    pass(200ms, 100ms);
    ASSERT_TRUE(*slow && !**slow);
    EXPECT_EQ((**slow).error().description(), "OBS 请求超时：Slow");
    server.answer(server.frames.back()["d"]["requestId"], "Slow", Answer{});
    pass(50ms);
    EXPECT_EQ(session.pendingCount(), 0U);
}

TEST_F(OBSSessionTest, RequestsWithoutConnectionAndAtDisconnect) {
    // Without a connection, a request fails at once and nothing reaches the server.
    const auto early = drive(session.request("Early"));
    ASSERT_TRUE(early && !*early);
    EXPECT_EQ(early->error().description(), "OBS 尚未连接。");
    EXPECT_TRUE(server.frames.empty());

    server.script["Held"] = {Answer{.silent = true}};
    connectSession();
    const auto first = start("Held");
    const auto second = start("Held");
    pass(50ms);
    // A disconnect fails both held requests with the closed text. Calling it again still raises
    // the generation, so two calls add 2.
    const auto generation = session.generation();
    session.disconnect();
    for (const auto& held : {first, second}) {
        ASSERT_TRUE(*held && !**held);
        EXPECT_EQ((**held).error().description(), "OBS 连接已关闭。");
    }
    session.disconnect();
    EXPECT_EQ(session.generation(), generation + 2);
    EXPECT_FALSE(session.connected());
}

TEST_F(OBSSessionTest, DroppedIdentifiedConnectionFailsPendingAndTellsOnce) {
    const struct {
        const char* what;
        std::function<void(FakeOBSServer&)> breakIt;
    } cases[] = {
        {"dropped", [](FakeOBSServer& obs) { obs.dropClient(); }},
        {"not an object", [](FakeOBSServer& obs) { obs.send("[1,2]"); }},
        {"not JSON", [](FakeOBSServer& obs) { obs.send("{", true); }},
        {"a number no double holds", [](FakeOBSServer& obs) { obs.send(R"({"op":7,"d":1e400})"); }},
        {"over 16 MiB", [](FakeOBSServer& obs) { obs.send(std::string(16 * 1024 * 1024 + 16, ' ')); }},
    };
    // Each case builds a fresh connection with one held request, then breaks it in a different
    // way: a dropped client, a non-object frame, text that is not JSON, an out-of-range number, or
    // a frame 16 bytes over 16 MiB.
    for (const auto& [what, breakIt] : cases) {
        int lost = 0;
        session.onConnectionLost = [&lost] { ++lost; };
        server.script["Held"] = {Answer{.silent = true}};
        connectSession();
        const auto held = start("Held");
        pass(50ms);
        breakIt(server);
        static_cast<void>(waitUntil([&] { return held->has_value(); }, 5s));
        ASSERT_TRUE(*held && !**held) << what;
        EXPECT_EQ((**held).error().description(), "OBS 连接已断开，请停止视频后重试。") << what;
        // Time passes before counting, so a second connection-lost notice would have had a chance
        // to arrive.
        pass(50ms);
        EXPECT_EQ(lost, 1) << what;
        // Disconnecting resets the session so the next case can connect again.
        session.disconnect();
    }
}

}  // namespace
}  // namespace vexilo::obs::testing
