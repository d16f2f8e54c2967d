/// \file
/// Black-box tests of the vexilo-browser-host program over its pipes, with a fake application serving the
/// bridge socket under a temporary home.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>

#include "FakeApplication.h"
#include "HostProgram.h"
#include "RawBridgeReplier.h"
#include "TemporaryFolder.h"
#include "browser-host/BrowserIncomingTranslationCache.h"
#include "browser-host/BrowserSettingsDefaults.h"
#include "common/Digest.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/PreferencesStore.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using namespace std::chrono_literals;
using account::testing::FakeApplication;
using nlohmann::json;

using testing::frameOf;
using testing::HostRun;
using testing::replies;
using testing::replyTo;
using testing::runHost;
using testing::runProgram;

// The origin the host accepts as the extension; every extension-mode run below passes it as the
// only argument.
constexpr const char* kOrigin = testing::kExtensionOrigin;
// The exact standard-error text, newline included, that goes with exit status 2 for every
// malformed frame in EndsWithStatusTwoOnABadFrame.
constexpr const char* kInvalidFrame = "Vexilo browser host: invalid connection frame.\n";

// Each test gets its own isolated home, so the preferences, caches and fake application of one
// test stay out of the next.
class BrowserHostProgramTest : public ::testing::Test {
  protected:
    vexilo::testing::IsolatedHome home;
};

// Status 1 with the rejection message means the caller was refused; status 0 with no output means
// it was accepted and its empty input ended the run. Only the exact extension origin (later
// arguments ignored) and a bare --desktop-overlay are accepted. The three other chrome-extension
// strings are all refused, so the match is neither case-insensitive nor on the identifier alone.
TEST_F(BrowserHostProgramTest, AcceptsOnlyTheExtensionAndTheOverlay) {
    const std::vector<std::pair<QStringList, int>> cases{
        {{}, 1},
        {{"--desktop-overlay"}, 0},
        {{"--desktop-overlay", "x"}, 1},
        {{kOrigin}, 0},
        {{kOrigin, "extra"}, 0},
        {{"chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn"}, 1},
        {{"CHROME-EXTENSION://JMKANPPOBNCLNHBGAPBJECMCGFBOECMN/"}, 1},
        {{"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}, 1},
    };
    for (const auto& [arguments, status] : cases) {
        // A refused caller's input is never read, so even a bad frame does not matter.
        const HostRun run = runHost(arguments, status == 1 ? std::string(4, '\0') : std::string());
        EXPECT_EQ(run.status, status) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.error, status == 1 ? "Vexilo browser host: origin rejected.\n" : "");
        EXPECT_EQ(run.output, "");
    }
}

TEST_F(BrowserHostProgramTest, EndsWithStatusTwoOnABadFrame) {
    // 512 opening brackets nested inside an object: well-formed JSON that is still refused as a
    // frame for its depth.
    const std::string tooDeep = "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}";
    // Each case must fail in the framing itself: a refused length (zero, or 12,582,913, one byte
    // over the 12,582,912 that the next test reads), input ending inside the length field or the
    // body, a body that is not a JSON object, and JSON that is cut short or nested too deep.
    const std::vector<std::pair<const char*, std::string>> inputs{
        {"zero length", std::string(4, '\0')},
        {"length 12,582,913", std::string(common::frame::lengthField(12'582'913).data(), 4)},
        {"three length bytes", std::string("\x02\x00\x00", 3)},
        {"length without body", std::string("\x02\x00\x00\x00", 4)},
        {"body cut short", std::string("\x08\x00\x00\x00{}", 6)},
        {"array body", common::frame::frameOf("[1]")},
        {"bare string", common::frame::frameOf("\"getSettings\"")},
        {"not JSON", common::frame::frameOf("{\"type\"")},
        {"nested too deep", common::frame::frameOf(tooDeep)},
    };
    for (const auto& [name, input] : inputs) {
        const HostRun run = runHost({kOrigin}, input);
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.error, kInvalidFrame) << name;
        EXPECT_EQ(run.output, "") << name;
    }
}

// 12,582,912 bytes is 12 MiB, the largest body the host reads. The fake application answers every
// bridge request as a signed-in account, so the refusal of the unknown type also carries that
// account's scope.
TEST_F(BrowserHostProgramTest, ReadsTheLargestFrameAndRefusesAnUnknownRequestType) {
    const std::string scope(64, 'a');
    FakeApplication application([&](json) -> QCoro::Task<json> {
        co_return json{{"ok", true}, {"result", {{"account_id", "u1"}, {"scope", scope}}}};
    });
    ASSERT_TRUE(application.start());
    json request{{"requestId", "r1"}, {"type", "noSuchRequest"}, {"padding", ""}};
    // Dumping with empty padding measures the rest of the object; 'p' needs no JSON escaping, so
    // the padded dump is exactly 12,582,912 bytes.
    request["padding"] = std::string(12'582'912 - request.dump().size(), 'p');
    const HostRun run = runHost({kOrigin}, frameOf(request));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, "");
    const std::vector<json> expected{
        {{"requestId", "r1"}, {"ok", false}, {"error", "不支持的浏览器请求。"}, {"accountScope", scope}}};
    EXPECT_EQ(replies(run.output), expected);
}

// No application is started, so the identifier check needs no bridge. A missing identifier and one
// of 1,100,000 characters are both refused, each echoed as an empty requestId.
TEST_F(BrowserHostProgramTest, ChecksTheRequestIdentifierOfASettingsRequestWithoutTheApplication) {
    // The second identifier is far over the limit: echoed, it would make the reply too large to send.
    const HostRun run =
        runHost({kOrigin}, frameOf({{"type", "getSettings"}}) +
                               frameOf({{"requestId", std::string(1'100'000, 'r')}, {"type", "status"}}));
    EXPECT_EQ(run.status, 0);
    const json refused{{"requestId", ""}, {"ok", false}, {"error", "请求编号无效。"}};
    EXPECT_EQ(replies(run.output), (std::vector<json>{refused, refused}));
}

// translateDesktop is refused on the extension connection before any bridge request. The counter
// stays 0 because the fake application's handler is never entered.
TEST_F(BrowserHostProgramTest, RefusesDesktopTranslationToTheExtensionWithoutTheBridge) {
    std::atomic<int> bridgeRequests{0};
    FakeApplication application([&](json) -> QCoro::Task<json> {
        ++bridgeRequests;
        co_return json{{"ok", true}, {"result", json::object()}};
    });
    ASSERT_TRUE(application.start());
    const HostRun run = runHost(
        {kOrigin}, frameOf({{"requestId", "r1"}, {"type", "translateDesktop"}, {"targetLanguage", "en"}}));
    EXPECT_EQ(run.status, 0);
    const std::vector<json> expected{
        {{"requestId", "r1"}, {"ok", false}, {"error", "当前连接不支持桌面翻译。"}}};
    EXPECT_EQ(replies(run.output), expected);
    EXPECT_EQ(bridgeRequests, 0);
}

// Six requests whose handler sleeps 150 ms each. If more than four ran at once, mostOpen would
// exceed 4; if they ran one at a time it would stay 1. Replies may arrive in any order, so they
// are compared as a set of identifiers.
TEST_F(BrowserHostProgramTest, RunsAtMostFourRequestsAndAnswersAllAfterTheInputCloses) {
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    FakeApplication application([&](json request) -> QCoro::Task<json> {
        const int now = ++open;
        // Records the highest number of handlers in flight at once; each handler increments open
        // on entry and decrements it after its sleep.
        mostOpen = std::max(mostOpen.load(), now);
        co_await QCoro::sleepFor(150ms);
        --open;
        co_return json{{"ok", true}, {"result", {{"command", request["payload"]["command"]}}}};
    });
    ASSERT_TRUE(application.start());
    std::string input;
    for (int index = 1; index <= 6; ++index) {
        input += frameOf(
            {{"requestId", "r" + std::to_string(index)}, {"type", "browserVoice"}, {"command", "cancel"}});
    }
    // The overlay connection, which takes browserVoice requests. The six frames are all the input,
    // yet the host must answer every request before exiting with 0.
    const HostRun run = runHost({"--desktop-overlay"}, input);
    EXPECT_EQ(run.status, 0);
    const auto frames = replies(run.output);
    std::set<std::string> answered;
    for (const auto& reply : frames) {
        EXPECT_EQ(reply["ok"], true);
        EXPECT_EQ(reply["command"], "cancel");
        answered.insert(reply["requestId"].get<std::string>());
    }
    EXPECT_EQ(answered, (std::set<std::string>{"r1", "r2", "r3", "r4", "r5", "r6"}));
    // Exactly 4: the limit is reached, not merely respected.
    EXPECT_EQ(mostOpen, 4);
}

// A 1,100,000-byte audio result makes the reply too large to frame. The host answers with a
// failure under the same requestId instead of sending nothing or ending the run.
TEST_F(BrowserHostProgramTest, AnswersAnOversizedReplyWithAFailureReply) {
    FakeApplication application([&](json) -> QCoro::Task<json> {
        co_return json{{"ok", true}, {"result", {{"audio", std::string(1'100'000, 'a')}}}};
    });
    ASSERT_TRUE(application.start());
    const HostRun run =
        runHost({kOrigin}, frameOf({{"requestId", "r1"}, {"type", "browserVoice"}, {"command", "cancel"}}));
    EXPECT_EQ(run.status, 0);
    const std::vector<json> expected{
        {{"requestId", "r1"}, {"ok", false}, {"error", "浏览器结果超过大小限制。"}}};
    EXPECT_EQ(replies(run.output), expected);
}

// Runs a separate host program whose translate work throws, with the fault kind chosen by the
// request. Every request must still get the generic translation failure and give up its place.
TEST_F(BrowserHostProgramTest, AnswersRequestsWhoseWorkThrowsAndEndsAtTheEndOfInput) {
    // More requests than run at once: a request that kept its place would stop the reading for ever.
    std::string input;
    std::set<std::string> sent;
    for (int index = 1; index <= 6; ++index) {
        const std::string requestId = "r" + std::to_string(index);
        input += frameOf({{"requestId", requestId},
                          {"type", "translate"},
                          {"fault", index % 2 == 0 ? "handler" : "capture"}});
        sent.insert(requestId);
    }
    const HostRun run = runProgram(VEXILO_THROWING_HOST_PROGRAM, {}, input);
    EXPECT_EQ(run.status, 0);
    std::set<std::string> answered;
    for (const auto& reply : replies(run.output)) {
        const std::string requestId = reply.value("requestId", "");
        // Each reply must be exactly the failure object, with no further members.
        EXPECT_EQ(reply, (json{{"requestId", requestId},
                               {"ok", false},
                               {"error", "翻译处理失败，请在 App 中检查配置后重试。"}}));
        answered.insert(requestId);
    }
    EXPECT_EQ(answered, sent);
}

/// What the application answers to "status": a signed-in account with folder `scope`.
FakeApplication signedInApplication(const std::string& scope) {
    // The scope is captured by value because the handler runs after this function has returned.
    return FakeApplication([scope](json) -> QCoro::Task<json> {
        co_return json{{"ok", true}, {"result", {{"account_id", "u1"}, {"scope", scope}}}};
    });
}

// The settings requests are answered from the preferences file alone; no FakeApplication is
// started in this test.
TEST_F(BrowserHostProgramTest, ServesTheSettingsRequestsWithoutTheApplication) {
    auto preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    const auto fileBytes = [&] { return platform::readWholeFile(preferences.file()).value(); };

    EXPECT_EQ(replyTo({{"requestId", "r1"}, {"type", "getSettings"}}),
              (json{{"requestId", "r1"}, {"ok", true}, {"settings", browserSettingsDefaults()}}));

    // A stored value with an unknown key, so later patches show both the merge over stored values
    // and the dropping of keys outside the defaults.
    ASSERT_TRUE(preferences.set(kBrowserSettingsKey, {{"remoteLanguage", "ko"}, {"legacy", true}}));
    const auto before = fileBytes();
    // A non-boolean enabled, or a valid enabled next to a non-boolean voiceAutoSend, refuses the
    // whole patch. The second case shows that one bad key takes the good one down with it.
    for (const json& settings : {json{{"enabled", 1}}, json{{"enabled", false}, {"voiceAutoSend", "no"}}}) {
        EXPECT_EQ(replyTo({{"requestId", "r2"}, {"type", "setSettings"}, {"settings", settings}}),
                  (json{{"requestId", "r2"}, {"ok", false}, {"error", "浏览器开关必须为布尔值。"}}));
    }
    EXPECT_EQ(replyTo({{"requestId", "r3"}, {"type", "setSettings"}, {"settings", json::array()}}),
              (json{{"requestId", "r3"}, {"ok", false}, {"error", "浏览器设置格式不正确。"}}));
    EXPECT_EQ(fileBytes(), before) << "refused patches leave the file as it was";

    // The stored result is the defaults, then the stored remoteLanguage, then the patch; the
    // legacy key is gone.
    json expected = browserSettingsDefaults();
    expected["remoteLanguage"] = "ko";
    expected["enabled"] = false;
    EXPECT_EQ(replyTo({{"requestId", "r4"}, {"type", "setSettings"}, {"settings", {{"enabled", false}}}}),
              (json{{"requestId", "r4"}, {"ok", true}, {"settings", expected}}));
    EXPECT_EQ(preferences.value(kBrowserSettingsKey), expected) << "exactly the eight keys are stored";

    // setChatLanguage sets the chat's target and marks its mode manual.
    EXPECT_EQ(
        replyTo(
            {{"requestId", "r5"}, {"type", "setChatLanguage"}, {"chatId", "c1"}, {"targetLanguage", "ja"}}),
        (json{{"requestId", "r5"},
              {"ok", true},
              {"chatSettings", {{"targetLanguage", "ja"}, {"mode", "manual"}}}}));
    // The chat is stored under a 64-character hex key rather than under c1, and it is the only
    // entry.
    const auto chats = preferences.value("browserTranslatorChatLanguages").value_or(json());
    ASSERT_TRUE(chats.contains("d0f631ca1ddba8db3bcfcb9e057cdc98d0379f1bee00e75a545147a27dadd982"))
        << chats.dump();
    EXPECT_EQ(chats.size(), 1U);

    // c1 keeps its manual choice whatever its text. Chats without a choice get mode auto, with a
    // target that follows the text: Japanese text gives ja, empty text en. A text of 24,001 bytes
    // is refused as too long, and a request without chatId is refused.
    const std::vector<std::pair<json, json>> chatCases{
        {{{"chatId", "c1"},
          {"incomingText", "The weather is lovely today, so let's take a walk in the park."}},
         {{"ok", true}, {"chatSettings", {{"targetLanguage", "ja"}, {"mode", "manual"}}}}},
        {{{"chatId", "c2"}, {"incomingText", "今日はとても良い天気なので、公園を散歩しましょう。"}},
         {{"ok", true}, {"chatSettings", {{"targetLanguage", "ja"}, {"mode", "auto"}}}}},
        {{{"chatId", "c3"}, {"incomingText", ""}},
         {{"ok", true}, {"chatSettings", {{"targetLanguage", "en"}, {"mode", "auto"}}}}},
        {{{"chatId", "c3"}, {"incomingText", std::string(24'001, 'a')}},
         {{"ok", false}, {"error", "语言检测文字过长。"}}},
        {{{"incomingText", "hello"}}, {{"ok", false}, {"error", "无法识别当前聊天，请刷新页面。"}}},
    };
    // The pairs are taken by copy so the shared identifier and type can be filled in for each
    // case.
    for (auto [request, reply] : chatCases) {
        request["requestId"] = "r6";
        request["type"] = "getChatSettings";
        reply["requestId"] = "r6";
        EXPECT_EQ(replyTo(request), reply) << request.dump().substr(0, 200);
    }
    // Without targetLanguage, setChatLanguage is refused.
    EXPECT_EQ(replyTo({{"requestId", "r7"}, {"type", "setChatLanguage"}, {"chatId", "c1"}}),
              (json{{"requestId", "r7"}, {"ok", false}, {"error", "请选择受支持的发送语言。"}}));
    EXPECT_FALSE(std::filesystem::exists(home.dataHome())) << "no cache, no support folder";
}

// Without the application the status is still ok but unconfigured. The platform's description of
// app_unavailable is both error and message.
TEST_F(BrowserHostProgramTest, ReportsTheStatusWithAndWithoutTheApplication) {
    const std::string missing = account::PlatformError{"app_unavailable"}.errorDescription();
    EXPECT_EQ(replyTo({{"requestId", "r1"}, {"type", "status"}}),
              (json{{"requestId", "r1"},
                    {"ok", true},
                    {"configured", false},
                    {"error", missing},
                    {"message", missing},
                    {"code", "app_unavailable"},
                    {"settings", browserSettingsDefaults()}}));

    ASSERT_TRUE(platform::PreferencesStore::named(platform::kAppPreferencesDomain)
                    .set(kBrowserSettingsKey, {{"nativeLanguage", "ja"}}));
    json settings = browserSettingsDefaults();
    settings["nativeLanguage"] = "ja";
    const std::string scope(64, 'a');
    auto application = signedInApplication(scope);
    ASSERT_TRUE(application.start());
    // A request without requestId is answered with an empty one, and the settings merge the stored
    // nativeLanguage over the defaults.
    EXPECT_EQ(replyTo({{"type", "status"}}), (json{{"requestId", ""},
                                                   {"ok", true},
                                                   {"configured", true},
                                                   {"message", "已连接账号翻译服务。"},
                                                   {"accountScope", scope},
                                                   {"settings", settings},
                                                   {"textAvailable", true},
                                                   {"voiceAvailable", true}}));
    // A request of the account that needs no cache leaves the account's folder uncreated.
    EXPECT_EQ(replyTo({{"requestId", "r2"}, {"type", "clearTranslationCache"}, {"chatId", ""}}),
              (json{{"requestId", "r2"},
                    {"ok", false},
                    {"error", "无法识别当前聊天，请刷新页面。"},
                    {"accountScope", scope}}));
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() / "Vexilo" / "Accounts"));
}

// A bridge reply that is not JSON is reported as service_unavailable with the generic translation
// failure text. A count of exactly one bridge request shows the host does not retry it.
TEST_F(BrowserHostProgramTest, AnswersAStatusReplyThatIsNotJsonAsItsOwnFailure) {
    account::testing::RawBridgeReplier application("<html>502 Bad Gateway</html>");
    const std::string text = "翻译处理失败，请在 App 中检查配置后重试。";
    EXPECT_EQ(replyTo({{"requestId", "r1"}, {"type", "status"}}),
              (json{{"requestId", "r1"},
                    {"ok", true},
                    {"configured", false},
                    {"error", text},
                    {"message", text},
                    {"code", "service_unavailable"},
                    {"settings", browserSettingsDefaults()}}));
    EXPECT_EQ(application.requests(), 1);
}

/// The shared cache's generation as the sqlite3 program reads it.
std::string sharedGeneration(const std::filesystem::path& database) {
    // Needs the sqlite3 program on the search path. It waits up to 30 seconds and returns the
    // trimmed output, which is empty if nothing was printed.
    QProcess sqlite;
    sqlite.start("sqlite3",
                 {QString::fromStdString(database.string()), "SELECT generation FROM metadata WHERE id=1"});
    EXPECT_TRUE(sqlite.waitForFinished(30'000));
    return sqlite.readAllStandardOutput().trimmed().toStdString();
}

// The incoming cache is filled directly in the account's folder, inside a block so the cache
// object is gone before the host runs. The fake application reports the same scope, so the host
// works in that folder.
TEST_F(BrowserHostProgramTest, ClearsTheAccountsCachesForOneChatOrAll) {
    const std::string scope(64, 'b');
    const auto folder = home.dataHome() / "Vexilo" / "Accounts" / scope;
    const auto incomingFile = folder / "BrowserTranslationCache" / "incoming-v1.json";
    {
        platform::FakeClock clock;
        BrowserIncomingTranslationCache cache(folder / "BrowserTranslationCache", clock);
        cache.save("one", "chat one", "text", "en", 0);
        cache.save("two", "chat two", "text", "en", 0);
    }
    auto application = signedInApplication(scope);
    ASSERT_TRUE(application.start());

    // Both clears give this same reply; only their effect on the files differs.
    const json cleared{{"requestId", "r1"}, {"ok", true}, {"cleared", true}, {"accountScope", scope}};
    EXPECT_EQ(replyTo({{"requestId", "r1"}, {"type", "clearTranslationCache"}, {"chatId", "chat one"}}),
              cleared);
    const json left = json::parse(platform::readWholeFile(incomingFile).value().value_or("null"));
    ASSERT_EQ(left.size(), 1U) << left.dump();
    // Only chat two's entry survives the one-chat clear, and the shared cache's generation reads
    // 1.
    EXPECT_EQ(left.begin().value()["chatHash"], common::sha256Hex("chat two"));
    EXPECT_EQ(sharedGeneration(folder / "SharedTranslationCache" / "shared-v1.sqlite"), "1");

    // With no chatId every entry goes, and the generation moves on to 2.
    EXPECT_EQ(replyTo({{"requestId", "r1"}, {"type", "clearTranslationCache"}}), cleared);
    EXPECT_EQ(platform::readWholeFile(incomingFile).value(), "{}");
    EXPECT_EQ(sharedGeneration(folder / "SharedTranslationCache" / "shared-v1.sqlite"), "2");
    // Nothing is written to a cache folder outside the account's.
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() / "Vexilo" / "BrowserTranslationCache"));
}

}  // namespace
}  // namespace vexilo::browserhost
