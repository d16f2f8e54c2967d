/// \file
/// The order of handling one host request, the forwarded voice cancel, the account status exchange and the
/// reply envelope.
#include "browser-host/BrowserTranslationProvider.h"

#include <QNetworkAccessManager>

#include "account/AccountScope.h"
#include "browser-host/BrowserSettingsRequests.h"
#include "browser-host/BrowserTextRequests.h"
#include "browser-host/BrowserVoiceRequests.h"
#include "browser-host/RequestLimits.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

using common::booleanMember;
using common::stringMember;
using nlohmann::json;

// Used both when the id is too long on arrival and when it is missing or empty in work.
constexpr const char* kInvalidRequestId = "请求编号无效。";

/// The four settings requests work without the application and never ask it for the account.
bool isSettingsRequest(const std::optional<std::string>& type) {
    // "clearTranslationCache" is not among these, so without a bound account it goes through the
    // account status exchange like the other requests.
    return type == "getSettings" || type == "setSettings" || type == "getChatSettings" ||
           type == "setChatLanguage";
}

/// The reply of a failed account status exchange. A "status" request still succeeds, with "configured" false.
json statusFailure(const std::string& requestId, const std::string& type, const HostFailure& failure,
                   json settings) {
    const auto* platformError = std::get_if<account::PlatformError>(&failure);
    const std::string text = safeMessage(failure);
    // "ok" is true only for a "status" request; failures that are not PlatformErrors get the code
    // "service_unavailable".
    return {{"requestId", requestId},
            {"ok", type == "status"},
            {"configured", false},
            {"error", text},
            {"message", text},
            {"code", platformError != nullptr ? platformError->code : std::string("service_unavailable")},
            {"settings", std::move(settings)}};
}

}  // namespace

RequestHandlers defaultRequestHandlers() {
    // One entry per request type, added as each type's handler is built.
    RequestHandlers handlers;
    addSettingsRequestHandlers(handlers);
    addTextRequestHandlers(handlers);
    addVoiceRequestHandlers(handlers);
    return handlers;
}

BrowserTranslationProvider::BrowserTranslationProvider(Options options) : options_(std::move(options)) {}

BrowserIncomingTranslationCache& BrowserTranslationProvider::incomingCache() {
    // Made on first use, so the folder is opened only by a request that needs it.
    if (!incomingCache_) {
        incomingCache_ = std::make_unique<BrowserIncomingTranslationCache>(options_.incomingCacheDirectory,
                                                                           *options_.clock);
    }
    return *incomingCache_;
}

QNetworkAccessManager& BrowserTranslationProvider::session() const {
    // A supplied session wins; the process-wide one is never deleted.
    if (options_.session) {
        return *options_.session;
    }
    // One per process, made on the event-loop thread at the first download and kept for the process's life.
    static auto* const processSession = new QNetworkAccessManager();
    return *processSession;
}

account::SharedTranslationCache& BrowserTranslationProvider::sharedCache() {
    if (!sharedCache_) {
        // Without a configured folder the cache's default folder is used.
        sharedCache_ = std::make_unique<account::SharedTranslationCache>(
            options_.sharedCacheDirectory.value_or(account::SharedTranslationCache::defaultDirectory()),
            account::SharedTranslationCache::kDefaultMaximumEntries,
            account::SharedTranslationCache::kDefaultMaximumBytes,
            account::SharedTranslationCache::kDefaultTtl, *options_.clock);
    }
    return *sharedCache_;
}

QCoro::Task<json> BrowserTranslationProvider::handle(json request) {
    const std::string requestId = stringMember(request, "requestId").value_or("");
    // Refused before any reply echoes it.
    if (requestId.size() > kMaximumRequestIdBytes) {
        co_return json{{"requestId", ""},
                       {"ok", false},
                       {"error", safeMessage(BrowserProviderError::invalid(kInvalidRequestId))}};
    }
    try {
        // The catch also covers everything dispatch awaits, including the nested handle of an
        // account status exchange.
        co_return co_await dispatch(request, requestId);
    } catch (...) {
        // Handlers fail with values; whatever is thrown all the same (a fault, memory running out) still
        // answers the request, with the text of an unknown failure.
        co_return json{{"requestId", requestId}, {"ok", false}, {"error", safeMessage(OtherFailure{})}};
    }
}

QCoro::Task<json> BrowserTranslationProvider::dispatch(const json& request, const std::string& requestId) {
    const std::optional<std::string> type = stringMember(request, "type");

    // A refused desktop request gets an error but no "code".
    if (type == "translateDesktop" || type == "voiceDesktop") {
        if (auto refusal = desktopGate(*type, request)) {
            co_return json{{"requestId", requestId}, {"ok", false}, {"error", *refusal}};
        }
    }
    // A voice cancel goes straight to the application, before the account exchange, whenever a
    // platform client exists.
    if (type == "browserVoice" && stringMember(request, "command") == "cancel" && options_.platform) {
        co_return co_await forwardVoiceCancel(request, requestId);
    }
    // With a client but no bound account every other request is rerun on an account-bound copy;
    // settings requests, and all requests of an instance without a client, are handled here
    // directly.
    if (options_.platform && !options_.platformAccount && !isSettingsRequest(type)) {
        co_return co_await exchangeAccountStatus(request, requestId, type.value_or(""));
    }

    json reply{{"requestId", requestId}};
    // The handler writes into the reply as it goes, so keys such as "cached" written before a
    // failure stay beside "ok": false.
    const HandlerOutcome outcome = co_await work(type.value_or(""), request, reply);
    if (outcome) {
        reply["ok"] = true;
        co_return reply;
    }
    reply["ok"] = false;
    reply["error"] = safeMessage(outcome.error());
    if (const auto* platformError = std::get_if<account::PlatformError>(&outcome.error())) {
        reply["code"] = platformError->code;
    }
    co_return reply;
}

std::optional<std::string> BrowserTranslationProvider::desktopGate(const std::string& type,
                                                                   const json& request) const {
    // The checks run in order: overlay allowed, a string target, then the type's language test; a
    // test left unset lets any target through.
    if (!options_.allowDesktopOverlay) {
        return "当前连接不支持桌面翻译。";
    }
    const auto target = stringMember(request, "targetLanguage");
    if (!target) {
        return "翻译目标语言无效。";
    }
    if (type == "translateDesktop" && options_.desktopLanguages.text &&
        !options_.desktopLanguages.text(*target)) {
        return "翻译目标语言无效。";
    }
    if (type == "voiceDesktop" && options_.desktopLanguages.voice &&
        !options_.desktopLanguages.voice(*target)) {
        return "语音翻译目标语言无效。";
    }
    return std::nullopt;
}

QCoro::Task<json> BrowserTranslationProvider::forwardVoiceCancel(const json& request,
                                                                 const std::string& requestId) {
    // The whole request is forwarded without an account; the application's keys are kept, with
    // "ok" and "requestId" set over them.
    auto result = co_await options_.platform->call("browserVoice", request);
    if (!result) {
        co_return json{
            {"requestId", requestId}, {"ok", false}, {"error", safeMessage(hostFailure(result.error()))}};
    }
    json reply = std::move(*result);
    reply["ok"] = true;
    reply["requestId"] = requestId;
    co_return reply;
}

QCoro::Task<json> BrowserTranslationProvider::exchangeAccountStatus(const json& request,
                                                                    const std::string& requestId,
                                                                    const std::string& type) {
    const auto failure = [&](const HostFailure& error) {
        // The settings are read when the failure is built, not when the exchange began.
        return statusFailure(requestId, type, error, settings().read());
    };
    auto first = co_await options_.platform->call("status");
    if (!first) {
        co_return failure(hostFailure(first.error()));
    }
    const auto account = stringMember(*first, "account_id");
    const auto scope = stringMember(*first, "scope");
    // A scope that fails isAccountScope is refused here, which keeps the folder built from it
    // below the support folder.
    if (!account || !scope || !account::isAccountScope(*scope)) {
        co_return failure(account::PlatformError{"invalid_response"});
    }
    // Voice is checked before text, so with both quotas used the code is "voice_quota_exhausted";
    // only an explicit false counts as exhausted.
    if (type == "voiceDesktop") {
        if (booleanMember(*first, "voice_available") == false) {
            co_return failure(account::PlatformError{"voice_quota_exhausted"});
        }
        if (booleanMember(*first, "text_available") == false) {
            co_return failure(account::PlatformError{"text_quota_exhausted"});
        }
    }
    // "status" is answered from the first exchange alone; a missing availability flag counts as
    // true.
    if (type == "status") {
        co_return json{{"requestId", requestId},
                       {"ok", true},
                       {"configured", true},
                       {"message", "已连接账号翻译服务。"},
                       {"accountScope", *scope},
                       {"settings", settings().read()},
                       {"textAvailable", booleanMember(*first, "text_available").value_or(true)},
                       {"voiceAvailable", booleanMember(*first, "voice_available").value_or(true)}};
    }

    // The scope was checked above, so the folder stays below the support folder. Nothing is created here:
    // the instance's caches open their folders on first use.
    const auto accountFolder = platform::supportDirectory() / "Accounts" / *scope;
    // The copy keeps the handlers and hooks and binds the account, so the nested handle does not
    // exchange again; capture is off unless the application says true.
    Options bound = options_;
    bound.platformAccount = account;
    bound.captureEnabled = booleanMember(*first, "capture_enabled").value_or(false);
    bound.configuration = platformConfiguration;
    bound.incomingCacheDirectory = accountFolder / "BrowserTranslationCache";
    bound.sharedCacheDirectory = accountFolder / "SharedTranslationCache";
    bound.cloneJournalDirectory = accountFolder / "WhatsAppVoice" / "CloneEnrollments";
    // A fresh instance per request; the caches it opens are dropped with it when this coroutine
    // ends.
    BrowserTranslationProvider accountProvider(std::move(bound));
    json reply = co_await accountProvider.handle(request);

    // A second status call after the work checks the account did not change meanwhile; either
    // failure replaces the work's reply even though the work already ran.
    auto second = co_await options_.platform->call("status");
    if (!second) {
        co_return failure(hostFailure(second.error()));
    }
    // A missing scope in the second answer also counts as a change.
    if (stringMember(*second, "scope") != scope) {
        co_return failure(account::PlatformError{"account_changed"});
    }
    reply["accountScope"] = *scope;
    co_return reply;
}

QCoro::Task<HandlerOutcome> BrowserTranslationProvider::work(const std::string& type, const json& request,
                                                             json& reply) {
    // Its length was checked on arrival.
    const auto requestId = stringMember(request, "requestId");
    // A missing or empty id is refused only here, after any account status exchange has already
    // run.
    if (!requestId || requestId->empty()) {
        co_return Unexpected{BrowserProviderError::invalid(kInvalidRequestId)};
    }
    const auto handler = options_.handlers.find(type);
    if (handler == options_.handlers.end()) {
        co_return Unexpected{BrowserProviderError::invalid("不支持的浏览器请求。")};
    }
    HandlerOutcome outcome = co_await handler->second(*this, request, reply);
    if (outcome) {
        // Capture runs only after success; its result never changes the outcome.
        co_await captureAfterSuccess(type, request, reply);
    }
    co_return outcome;
}

QCoro::Task<> BrowserTranslationProvider::captureAfterSuccess(const std::string& type, const json& request,
                                                              const json& reply) {
    // Capture needs the hook, one of the three types, a direction other than "outgoing" and a
    // string "text" in the reply.
    const bool capturedType = type == "translate" || type == "transcribe" || type == "getVoiceTranslation";
    const auto translation = stringMember(reply, "text");
    if (!options_.captureIncoming || !capturedType || stringMember(request, "direction") == "outgoing" ||
        !translation) {
        co_return;
    }
    // The original is the reply's "originalText", else the request's "text", else empty.
    std::string original =
        stringMember(reply, "originalText").value_or(stringMember(request, "text").value_or(""));
    co_await options_.captureIncoming(*this, request, std::move(original), *translation,
                                      stringMember(reply, "targetLanguage").value_or(""));
}

}  // namespace vexilo::browserhost
