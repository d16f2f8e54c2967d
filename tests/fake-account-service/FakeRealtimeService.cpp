/// \file
/// Routes of the fake service's realtime side.
#include "FakeRealtimeService.h"

namespace vexilo::testing {

FakeRealtimeService::FakeRealtimeService(FakeAccountService& service, FakeSignInService& signIn)
    : service_(service), signIn_(signIn) {
    // Only the open route exists at first; the credential, fallback, ready, heartbeat and end
    // routes for a session are added when that session opens.
    service_.route("POST", "/v1/realtime/sessions",
                   [this](const RecordedRequest& request) { return open(request); });
}

ScriptedAnswer FakeRealtimeService::open(const RecordedRequest& request) {
    return authorized(request, [this] {
        // Identifiers count up from the number of sessions already opened, so the first open gives
        // "rt-1" and the second "rt-2".
        const std::string sessionID = "rt-" + std::to_string(sessions_.size() + 1);
        sessions_.push_back(sessionID);
        // The new routes are installed while the current request is still being handled; they read
        // `model` and `fallbackModel` only when they are called, not now.
        routeSession(sessionID);
        // The open reply draws its own key number, so an open followed by a credential call gives
        // "st-key-1" and then "st-key-2".
        auto reply = credential(model);
        reply["session_id"] = sessionID;
        return ScriptedAnswer::json(200, reply);
    });
}

nlohmann::json FakeRealtimeService::credential(const std::string& chosenModel) {
    // keyPrefix and expiresAt are read at call time, so a change made by a test applies to the
    // next reply only.
    ++keysIssued_;
    return {{"api_key", keyPrefix + "key-" + std::to_string(keysIssued_)},
            {"workspace_id", "ws-test"},
            {"region", "cn-beijing"},
            {"model", chosenModel},
            {"expires_at", expiresAt}};
}

void FakeRealtimeService::routeSession(const std::string& sessionID) {
    const std::string base = "/v1/realtime/sessions/" + sessionID;
    service_.route("POST", base + "/credential", [this](const RecordedRequest& request) {
        return authorized(request, [this] { return ScriptedAnswer::json(200, credential(model)); });
    });
    service_.route("POST", base + "/fallback", [this](const RecordedRequest& request) {
        return authorized(request, [this] { return ScriptedAnswer::json(200, credential(fallbackModel)); });
    });
    for (const char* suffix : {"/ready", "/heartbeat", "/end"}) {
        service_.route("POST", base + suffix, [this](const RecordedRequest& request) {
            return authorized(request, [] { return ScriptedAnswer::json(200, nlohmann::json::object()); });
        });
    }
}

template <class Answer>
ScriptedAnswer FakeRealtimeService::authorized(const RecordedRequest& request, Answer answer) {
    // The signature is checked before the token, so a request that fails both checks gets
    // invalid_device_proof.
    if (!request.signatureValid) {
        return ScriptedAnswer::error(401, "invalid_device_proof");
    }
    // An empty token means no one is signed in; it refuses every request, including one whose
    // header is exactly "Bearer ". A missing header gives nullopt, which never equals the string,
    // so that request is refused too.
    if (signIn_.accessToken().empty() ||
        request.header("Authorization") != "Bearer " + signIn_.accessToken()) {
        return ScriptedAnswer::error(401, "session_revoked");
    }
    return answer();
}

}  // namespace vexilo::testing
