/// \file
/// The account client's answer to one request of the local bridge: status, conversation capture, text
/// translation, the voice actions of the service and browser voice commands.
#include "account/client/AccountBridgeActions.h"

#include <array>
#include <string_view>

#include "account/client/AccountSession.h"
#include "account/client/ConversationCapture.h"
#include "account/client/PlatformVoiceBridge.h"
#include "account/outbox/ConversationEvent.h"

namespace vexilo::account {
namespace {

/// The most events one "captureConversation" request may carry.
constexpr std::size_t kMaximumCapturedEvents = 100;

/// Actions answered by the service itself under "/v1/voice/" + the action name.
constexpr std::array<std::string_view, 3> kVoiceActions{"recognize", "customization", "SpeechSynthesizer"};

// Builds the failure side for a PlatformError with this code, so each branch below can fail with a
// bare code.
Unexpected<PlatformError> failure(const char* code) {
    return Unexpected{PlatformError{code}};
}

/// The code a failure is answered with: a PlatformError keeps its own, anything else is the service's
/// trouble.
std::string codeOf(const AccountError& error) {
    // A CredentialError, DecodingError or CancellationError carries no code of its own, so all
    // three are answered as "service_unavailable".
    if (const auto* platformError = error.platformError()) {
        return platformError->code;
    }
    return "service_unavailable";
}

// Turns an outcome into the bridge's reply. On success the object goes under "result"; on failure
// only the code is sent, never the error's description text.
nlohmann::json replyOf(const Expected<common::JsonObject, AccountError>& result) {
    if (!result) {
        return {{"ok", false}, {"code", codeOf(result.error())}};
    }
    return {{"ok", true}, {"result", result.value()}};
}

/// Calls the voice handler; whatever escapes it is the voice component's trouble, answered as such.
QCoro::Task<Expected<common::JsonObject, AccountError>> callVoiceHandler(PlatformVoiceBridge::Handler handler,
                                                                         common::JsonObject payload,
                                                                         std::string account) {
    // catch (...) covers exceptions thrown when the handler is called and while its task runs, so
    // answer still produces a reply for the voice actions.
    try {
        co_return co_await handler(std::move(payload), std::move(account));
    } catch (...) {
        co_return failure("service_unavailable");
    }
}

}  // namespace

AccountBridgeActions::AccountBridgeActions(AccountSession& session, ConversationCapture& capture)
    : session_(session), capture_(capture) {}

// Malformed input is reduced rather than rejected. A non-object request becomes empty, a missing
// action becomes "" and a missing or non-object payload becomes {}, so an empty or unknown action
// ends at "invalid_request". Example: {"action":"translate"} without "account_id" gets
// {"ok":false,"code":"login_required"}.
QCoro::Task<nlohmann::json> AccountBridgeActions::answer(nlohmann::json request) {
    if (!request.is_object()) {
        request = nlohmann::json::object();
    }
    const std::string action = common::stringMember(request, "action").value_or("");
    const std::optional<std::string> account = common::stringMember(request, "account_id");
    const auto payloadMember = request.find("payload");
    common::JsonObject payload = payloadMember != request.end() && payloadMember->is_object()
                                     ? payloadMember->get<common::JsonObject>()
                                     : common::JsonObject{};

    if (action == "status") {
        co_return replyOf(co_await bridgeStatus());
    }
    if (action == "captureConversation") {
        co_return replyOf(bridgeCapture(payload, account));
    }
    if (action == "translate") {
        if (!account) {
            co_return replyOf(failure("login_required"));
        }
        // The payload is sent unchanged as the body. Passing account as the expected user makes
        // the session fail with "account_changed" when another user holds the sign-in. With no
        // method given, the session picks POST because a body is present.
        co_return replyOf(
            co_await session_.request("/v1/translate", std::move(payload), std::nullopt, account));
    }
    if (action == "browserVoice") {
        co_return replyOf(co_await bridgeBrowserVoice(std::move(payload), account));
    }
    // The three service voice actions share one route: the name is appended to "/v1/voice/" and
    // the payload is wrapped. For example, "recognize" posts {"payload":{...}} to
    // "/v1/voice/recognize". Matching is exact and case-sensitive, so "speechSynthesizer" falls
    // through to "invalid_request".
    for (const std::string_view voiceAction : kVoiceActions) {
        if (action != voiceAction) {
            continue;
        }
        if (!account) {
            co_return replyOf(failure("login_required"));
        }
        common::JsonObject body{{"payload", std::move(payload)}};
        co_return replyOf(
            co_await session_.request("/v1/voice/" + action, std::move(body), std::nullopt, account));
    }
    co_return replyOf(failure("invalid_request"));
}

// A profile that fails to load passes its own error through. Otherwise capture is reported as
// enabled only when the policy is present and its enabled flag is set; an absent policy reads as
// false.
QCoro::Task<AccountBridgeActions::BridgeResult> AccountBridgeActions::bridgeStatus() {
    const auto profile = co_await session_.profile();
    if (!profile) {
        co_return Unexpected{profile.error()};
    }
    if (profile->mustChangePassword) {
        co_return failure("password_change_required");
    }
    const auto& policy = profile->conversationCapture;
    co_return common::JsonObject{
        {"account_id", profile->userId},
        {"scope", session_.accountScope(profile->userId)},
        {"capture_enabled", policy.has_value() && policy->enabled},
        {"text_available", profile->usage.textAvailable()},
        {"voice_available", profile->usage.voiceAvailable()},
    };
}

// Fails with "login_required" when no account came with the request, and with "account_changed"
// when the stored sign-in belongs to another user. A payload without "events" decodes as an empty
// list. The reply's "accepted" is capture_.policyEnabled() read after the events are handed over.
AccountBridgeActions::BridgeResult AccountBridgeActions::bridgeCapture(
    const common::JsonObject& payload, const std::optional<std::string>& account) {
    if (!account) {
        return failure("login_required");
    }
    if (!session_.isSignedInAs(*account)) {
        return failure("account_changed");
    }
    const auto eventsMember = payload.find("events");
    const auto events = ConversationEvent::listFromJson(
        eventsMember != payload.end() ? eventsMember->second : nlohmann::json::array());
    if (!events) {
        return failure("service_unavailable");
    }
    // A batch holds at most kMaximumCapturedEvents events. A batch of 101 is refused before
    // anything reaches the capture.
    if (events->size() > kMaximumCapturedEvents) {
        return failure("invalid_response");
    }
    capture_.recordConversations(events.value(), *account);
    return common::JsonObject{{"accepted", capture_.policyEnabled()}};
}

// Any command other than "cancel" passes these checks in order: an account is given, the profile
// loads, it belongs to that account and needs no password change, the quota (only for "start" and
// "submit") and finally a registered handler. Every other command skips the quota check.
QCoro::Task<AccountBridgeActions::BridgeResult> AccountBridgeActions::bridgeBrowserVoice(
    common::JsonObject payload, std::optional<std::string> account) {
    const std::string command = common::stringMember(payload, "command").value_or("");
    // A cancel always reaches the voice component: no account, profile or quota stands in its way.
    if (command == "cancel") {
        auto handler = PlatformVoiceBridge::handler();
        if (!handler) {
            co_return failure("app_unavailable");
        }
        // Cancel hands the handler an empty account string, because no account is required for it.
        co_return co_await callVoiceHandler(std::move(handler), std::move(payload), std::string());
    }
    if (!account) {
        co_return failure("login_required");
    }
    const auto profile = co_await session_.profile();
    if (!profile) {
        co_return Unexpected{profile.error()};
    }
    if (profile->userId != *account || profile->mustChangePassword) {
        co_return failure("account_changed");
    }
    // Example: a voice limit of 600 seconds with 560 authorized leaves 40, under a minute, so
    // "start" fails with "voice_quota_exhausted".
    if ((command == "start" || command == "submit") && !profile->usage.voiceAvailable()) {
        co_return failure("voice_quota_exhausted");
    }
    auto handler = PlatformVoiceBridge::handler();
    if (!handler) {
        co_return failure("app_unavailable");
    }
    co_return co_await callVoiceHandler(std::move(handler), std::move(payload), *account);
}

}  // namespace vexilo::account
