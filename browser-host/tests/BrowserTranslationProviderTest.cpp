/// \file
/// Tests of the dispatcher's order of handling against a fake application on a real bridge socket.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "browser-host/BrowserSettingsDefaults.h"
#include "browser-host/BrowserTranslationProvider.h"

namespace vexilo::browserhost {
namespace {

using account::testing::awaitResult;
using account::testing::FakeApplication;
using nlohmann::json;

// A 64-character lowercase scope, accepted as an account scope; 'A' repeats or 63 characters are
// refused below.
const std::string kScope(64, 'a');

class BrowserTranslationProviderTest : public ::testing::Test {
  protected:
    // Creates the core application before any provider or fake application is built.
    BrowserTranslationProviderTest() { account::testing::ensureCoreApplication(); }

    // Each call builds a fresh provider over a new bridge client and blocks until its coroutine
    // yields a reply.
    json handle(json request, BrowserTranslationProvider::Options options) {
        options.platform = std::make_shared<account::PlatformBridgeClient>();
        BrowserTranslationProvider provider(std::move(options));
        return awaitResult(provider.handle(std::move(request)));
    }
    json handle(json request) { return handle(std::move(request), {}); }
    // Until this runs nothing listens on the bridge, which ReportsAFailedOrChangedAccount uses for
    // its first request.
    void serve() { ASSERT_TRUE(application.start()); }
    // Copied under the lock because the fake application appends from its own handler.
    std::vector<json> seen() {
        std::lock_guard guard(mutex);
        return requests;
    }

    vexilo::testing::IsolatedHome home;
    std::mutex mutex;
    std::vector<json> requests;
    /// The application's replies: to "status" in turn, and to "browserVoice".
    std::vector<json> statusReplies;
    json voiceReply{{"ok", true}, {"result", {{"cancelled", true}}}};
    // The fake records every request. It answers "browserVoice" with voiceReply and anything else
    // with statusReplies. With no status replies it answers login_required.
    FakeApplication application{[this](json request) -> QCoro::Task<json> {
        std::lock_guard guard(mutex);
        requests.push_back(request);
        if (request["action"] == "browserVoice") {
            co_return voiceReply;
        }
        // The index counts every request so far and clamps at the last reply. With two replies,
        // the third request gets min(3, 2) - 1 = 1, the second reply.
        const std::size_t index = std::min<std::size_t>(requests.size(), statusReplies.size()) - 1;
        co_return statusReplies.empty() ? json{{"ok", false}, {"code", "login_required"}}
                                        : statusReplies[index];
    }};
};

json statusAnswer(const std::string& scope) {
    return {{"ok", true},
            {"result",
             {{"account_id", "u1"}, {"scope", scope}, {"text_available", false}, {"capture_enabled", true}}}};
}

// A missing, non-string or over-long requestId is refused before the application is asked. The
// reply then echoes an empty identifier.
TEST_F(BrowserTranslationProviderTest, ChecksTheRequestIdentifierOfSettingsRequestsWithoutTheApplication) {
    serve();
    const std::vector<std::pair<json, json>> cases{
        {{{"type", "getSettings"}}, {{"requestId", ""}, {"ok", false}, {"error", "请求编号无效。"}}},
        {{{"type", "getSettings"}, {"requestId", 7}},
         {{"requestId", ""}, {"ok", false}, {"error", "请求编号无效。"}}},
        {{{"type", "getSettings"}, {"requestId", std::string(129, 'r')}},
         {{"requestId", ""}, {"ok", false}, {"error", "请求编号无效。"}}},
    };
    for (const auto& [request, reply] : cases) {
        EXPECT_EQ(handle(request), reply) << request.dump();
    }
    // 43 three-byte characters are 129 bytes.
    std::string wide;
    for (int index = 0; index < 43; ++index) {
        wide += "文";
    }
    EXPECT_EQ(handle({{"type", "getChatSettings"}, {"requestId", wide}})["error"], "请求编号无效。");
    EXPECT_TRUE(seen().empty());
}

TEST_F(BrowserTranslationProviderTest, AnIdentifierOverTheLimitIsRefusedFirstAndNeverEchoed) {
    serve();
    BrowserTranslationProvider::Options overlay;
    overlay.allowDesktopOverlay = true;
    const json refused{{"requestId", ""}, {"ok", false}, {"error", "请求编号无效。"}};
    // A reply echoing a megabyte identifier would be too large to send, and so would its failure reply.
    for (const std::string& identifier : {std::string(129, 'r'), std::string(1'000'000, 'r')}) {
        for (const json& request :
             {json{{"type", "status"}}, json{{"type", "browserVoice"}, {"command", "cancel"}},
              json{{"type", "translateDesktop"}, {"targetLanguage", "en"}}}) {
            json withIdentifier = request;
            withIdentifier["requestId"] = identifier;
            EXPECT_EQ(handle(withIdentifier, overlay), refused) << request.dump() << identifier.size();
        }
    }
    EXPECT_TRUE(seen().empty()) << "the application is never asked";
}

TEST_F(BrowserTranslationProviderTest, TheDesktopGateAnswersBeforeAnythingElse) {
    serve();
    BrowserTranslationProvider::Options overlay;
    overlay.allowDesktopOverlay = true;
    // The first predicate decides text targets and the second voice targets; "en" passes only the
    // first.
    overlay.desktopLanguages = {[](const std::string& code) { return code == "en"; },
                                [](const std::string& code) { return code == "ja"; }};
    // Without allowDesktopOverlay both desktop types are refused outright. With it, a missing,
    // unknown or non-string target gets the text error, even for voiceDesktop. Only a string that
    // fails the voice predicate gets the voice-specific error.
    const std::vector<std::tuple<json, bool, std::string>> cases{
        {{{"requestId", "r1"}, {"type", "translateDesktop"}, {"targetLanguage", "en"}},
         false,
         "当前连接不支持桌面翻译。"},
        {{{"requestId", "r1"}, {"type", "voiceDesktop"}, {"targetLanguage", "ja"}},
         false,
         "当前连接不支持桌面翻译。"},
        {{{"requestId", "r1"}, {"type", "translateDesktop"}}, true, "翻译目标语言无效。"},
        {{{"requestId", "r1"}, {"type", "translateDesktop"}, {"targetLanguage", "xx"}},
         true,
         "翻译目标语言无效。"},
        {{{"requestId", "r1"}, {"type", "voiceDesktop"}, {"targetLanguage", 3}}, true, "翻译目标语言无效。"},
        {{{"requestId", "r1"}, {"type", "voiceDesktop"}, {"targetLanguage", "en"}},
         true,
         "语音翻译目标语言无效。"},
    };
    for (const auto& [request, overlayMode, text] : cases) {
        EXPECT_EQ(handle(request, overlayMode ? overlay : BrowserTranslationProvider::Options{}),
                  (json{{"requestId", "r1"}, {"ok", false}, {"error", text}}))
            << request.dump();
    }
    // By default the text languages are the codes of the language table, exactly as written.
    BrowserTranslationProvider::Options byTable;
    byTable.allowDesktopOverlay = true;
    for (const char* target : {"Japanese", "zh-Hans", "EN"}) {
        EXPECT_EQ(
            handle({{"requestId", "r1"}, {"type", "translateDesktop"}, {"targetLanguage", target}}, byTable),
            (json{{"requestId", "r1"}, {"ok", false}, {"error", "翻译目标语言无效。"}}))
            << target;
    }
    EXPECT_TRUE(seen().empty());
    // No status replies are set, so a target that passes the gate reaches the account check and
    // gets login_required.
    EXPECT_EQ(handle({{"requestId", "r1"}, {"type", "translateDesktop"}, {"targetLanguage", "zh-TW"}},
                     byTable)["code"],
              "login_required")
        << "a table code passes the gate and goes on to the account status";
}

TEST_F(BrowserTranslationProviderTest, ForwardsAVoiceCancelAtOnce) {
    serve();
    // The reply merges the result's fields, but the provider's own requestId and ok override the
    // ones the result carries.
    voiceReply = {{"ok", true}, {"result", {{"cancelled", true}, {"ok", "no"}, {"requestId", "theirs"}}}};
    const json cancel{{"type", "browserVoice"}, {"command", "cancel"}};
    EXPECT_EQ(handle(cancel), (json{{"requestId", ""}, {"ok", true}, {"cancelled", true}}));
    // The cancel goes straight to the application with its original payload; no account status is
    // asked first.
    ASSERT_EQ(seen().size(), 1U);
    EXPECT_EQ(seen()[0], (json{{"action", "browserVoice"}, {"payload", cancel}}));

    voiceReply = {{"ok", false}, {"code", "app_unavailable"}};
    EXPECT_EQ(handle({{"requestId", "r2"}, {"type", "browserVoice"}, {"command", "cancel"}}),
              (json{{"requestId", "r2"},
                    {"ok", false},
                    {"error", account::PlatformError{"app_unavailable"}.errorDescription()}}));
}

// A status request asks the application once. Other types ask before and after the work, so the
// unknown type below adds two requests for a total of three.
TEST_F(BrowserTranslationProviderTest, AsksTheApplicationForTheAccountBeforeAndAfterTheWork) {
    serve();
    statusReplies = {statusAnswer(kScope)};
    EXPECT_EQ(handle({{"requestId", "r1"}, {"type", "status"}}),
              (json{{"requestId", "r1"},
                    {"ok", true},
                    {"configured", true},
                    {"message", "已连接账号翻译服务。"},
                    {"accountScope", kScope},
                    {"settings", browserSettingsDefaults()},
                    {"textAvailable", false},
                    {"voiceAvailable", true}}));
    EXPECT_EQ(seen().size(), 1U) << "a status request asks once";

    // The longest request identifier passes; the type has no handler.
    const std::string longest(128, 'r');
    EXPECT_EQ(handle({{"requestId", longest}, {"type", "noSuchRequest"}}),
              (json{{"requestId", longest},
                    {"ok", false},
                    {"error", "不支持的浏览器请求。"},
                    {"accountScope", kScope}}));
    EXPECT_EQ(seen().size(), 3U);
}

TEST_F(BrowserTranslationProviderTest, ReportsAFailedOrChangedAccount) {
    const std::string missing = account::PlatformError{"app_unavailable"}.errorDescription();
    // Nothing is served yet, so the bridge fails. Status still answers ok with configured false,
    // the failure's text and code, and the default settings.
    EXPECT_EQ(handle({{"requestId", "r1"}, {"type", "status"}}),
              (json{{"requestId", "r1"},
                    {"ok", true},
                    {"configured", false},
                    {"error", missing},
                    {"message", missing},
                    {"code", "app_unavailable"},
                    {"settings", browserSettingsDefaults()}}));

    serve();
    BrowserTranslationProvider::Options overlay;
    overlay.allowDesktopOverlay = true;
    // Clears the recorded requests and swaps the status replies under the lock before each
    // request.
    const auto codeOf = [&](std::vector<json> answers, const char* type) {
        {
            std::lock_guard guard(mutex);
            requests.clear();
            statusReplies = std::move(answers);
        }
        const json reply = handle({{"requestId", "r1"}, {"type", type}, {"targetLanguage", "ja"}}, overlay);
        EXPECT_EQ(reply["ok"], false);
        return reply.value("code", "");
    };
    // No replies give login_required; an uppercase or 63-character scope is invalid_response; a
    // scope that differs after the work is account_changed; and with text_available false,
    // voiceDesktop gives text_quota_exhausted.
    EXPECT_EQ(codeOf({}, "translate"), "login_required");
    EXPECT_EQ(codeOf({statusAnswer(std::string(64, 'A'))}, "translate"), "invalid_response");
    EXPECT_EQ(codeOf({statusAnswer(std::string(63, 'a'))}, "translate"), "invalid_response");
    EXPECT_EQ(codeOf({statusAnswer(kScope), statusAnswer(std::string(64, 'b'))}, "translate"),
              "account_changed");
    EXPECT_EQ(codeOf({statusAnswer(kScope)}, "voiceDesktop"), "text_quota_exhausted");
}

TEST_F(BrowserTranslationProviderTest, RunsAPluggedHandlerAndCapturesIncomingTranslations) {
    serve();
    statusReplies = {statusAnswer(kScope)};
    std::vector<std::string> captured;
    std::optional<std::string> boundAccount;
    BrowserTranslationProvider::Options options;
    // Fields a handler writes into the reply survive a failure, which is why "cached" appears in
    // the failed replies too.
    options.handlers["translate"] = [&](BrowserTranslationProvider& provider, const json& request,
                                        json& reply) -> QCoro::Task<HandlerOutcome> {
        boundAccount = provider.options().platformAccount;
        reply["cached"] = true;
        if (request.contains("fail") && request["fail"] == "secret store") {
            co_return Unexpected{account::CredentialError::missingKey()};
        }
        if (request.contains("fail")) {
            co_return Unexpected{account::PlatformError{"text_quota_exhausted"}};
        }
        reply["text"] = "hello";
        reply["targetLanguage"] = "en";
        co_return HandlerOutcome{};
    };
    options.captureIncoming = [&](BrowserTranslationProvider&, const json&, std::string original,
                                  std::string translation, std::string target) -> QCoro::Task<> {
        captured.push_back(original + "|" + translation + "|" + target);
        co_return;
    };

    EXPECT_EQ(handle({{"requestId", "r1"}, {"type", "translate"}, {"text", "你好"}}, options),
              (json{{"requestId", "r1"},
                    {"ok", true},
                    {"cached", true},
                    {"text", "hello"},
                    {"targetLanguage", "en"},
                    {"accountScope", kScope}}));
    EXPECT_EQ(boundAccount, "u1");
    // An outgoing translation is not passed to captureIncoming, so only the first request is
    // captured.
    handle({{"requestId", "r2"}, {"type", "translate"}, {"text", "再见"}, {"direction", "outgoing"}},
           options);
    EXPECT_EQ(captured, std::vector<std::string>{"你好|hello|en"});

    const std::string quota = account::PlatformError{"text_quota_exhausted"}.errorDescription();
    // The platform failure adds its code, while the credential failure below adds only its text.
    EXPECT_EQ(handle({{"requestId", "r3"}, {"type", "translate"}, {"fail", true}}, options),
              (json{{"requestId", "r3"},
                    {"ok", false},
                    {"cached", true},
                    {"error", quota},
                    {"code", "text_quota_exhausted"},
                    {"accountScope", kScope}}));
    // Only an account-service or bridge failure carries a code.
    EXPECT_EQ(handle({{"requestId", "r4"}, {"type", "translate"}, {"fail", "secret store"}}, options),
              (json{{"requestId", "r4"},
                    {"ok", false},
                    {"cached", true},
                    {"error", "请先登录 Vexilo 账号。"},
                    {"accountScope", kScope}}));
}

TEST_F(BrowserTranslationProviderTest, BindsTheAccountInstanceToTheAccountFolderWithoutCreatingIt) {
    serve();
    statusReplies = {statusAnswer(kScope)};
    const auto support = home.dataHome() / "Vexilo";
    std::optional<BrowserTranslationProvider::Options> bound;
    BrowserTranslationProvider::Options options;
    options.handlers["probe"] = [&](BrowserTranslationProvider& provider, const json&,
                                    json&) -> QCoro::Task<HandlerOutcome> {
        bound = provider.options();
        co_return HandlerOutcome{};
    };
    // Before any request binds an account, the options report the provider as unavailable.
    const auto unconfigured = options.configuration();
    ASSERT_FALSE(unconfigured);
    EXPECT_EQ(std::get<BrowserProviderError>(unconfigured.error()).kind(),
              BrowserProviderError::Kind::unavailable);
    EXPECT_EQ(safeMessage(unconfigured.error()), "请先启动并登录 Vexilo App。");
    // Unbound, the cache folder sits at the support root. Once bound, the caches move under
    // Accounts/<scope> while the voice folder stays shared.
    EXPECT_EQ(options.incomingCacheDirectory, support / "BrowserTranslationCache");
    EXPECT_EQ(options.voiceDirectory, support / "WhatsAppVoice" / "Generated");

    EXPECT_EQ(handle({{"requestId", "r1"}, {"type", "probe"}}, options)["ok"], true);
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->platformAccount, "u1");
    EXPECT_TRUE(bound->captureEnabled);
    EXPECT_EQ(bound->settings, options.settings) << "one settings store per process";
    EXPECT_EQ(bound->incomingCacheDirectory, support / "Accounts" / kScope / "BrowserTranslationCache");
    EXPECT_EQ(bound->sharedCacheDirectory, support / "Accounts" / kScope / "SharedTranslationCache");
    EXPECT_EQ(bound->voiceDirectory, support / "WhatsAppVoice" / "Generated")
        << "one folder for every account";
    // A bound account gets fixed platform credentials with an empty key, no expiry and no renew,
    // fallback or connected flags.
    const auto configuration = bound->configuration().value();
    EXPECT_EQ(configuration.credentials.apiKey, "");
    EXPECT_EQ(configuration.credentials.workspaceID, "ws-platform");
    EXPECT_EQ(configuration.credentials.region, "cn-beijing");
    EXPECT_EQ(configuration.credentials.model, "platform");
    EXPECT_EQ(configuration.credentials.expiresAt, std::nullopt);
    EXPECT_FALSE(configuration.credentials.renew || configuration.credentials.fallback ||
                 configuration.credentials.connected);
    EXPECT_EQ(configuration.textModel, "platform");
    EXPECT_EQ(configuration.speechModel, "platform");
    // The bridge's socket lives in the support folder; nothing else was opened or created.
    EXPECT_FALSE(std::filesystem::exists(support / "Accounts"));
    EXPECT_FALSE(std::filesystem::exists(support / "BrowserTranslationCache"));
}

}  // namespace
}  // namespace vexilo::browserhost
