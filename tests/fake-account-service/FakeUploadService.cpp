/// \file
/// The conversation upload route of the fake service.
#include "FakeUploadService.h"

namespace vexilo::testing {

// Registers `receive` for "POST /v1/conversations/events"; the route's lambda holds `this`, so
// requests must stop reaching `service` once this object is gone.
FakeUploadService::FakeUploadService(FakeAccountService& service, const FakeSignInService& signIn, Now now)
    : signIn_(signIn), now_(std::move(now)) {
    service.route("POST", "/v1/conversations/events",
                  [this](const RecordedRequest& request) { return receive(request); });
}

// Events of uploads answered with `failure` are skipped; an event without "message_id" contributes
// "", so the list still has one entry per accepted event.
std::vector<std::string> FakeUploadService::acceptedMessageIDs() const {
    std::vector<std::string> ids;
    for (const auto& upload : uploads_) {
        if (upload.failed) {
            continue;
        }
        for (const auto& event : upload.events) {
            ids.push_back(event.value("message_id", ""));
        }
    }
    return ids;
}

// Checks run in a fixed order (device signature, then bearer token, then body shape), and only a
// request that passes all three is recorded. An empty access token refuses every upload, so a bare
// "Bearer " never matches before sign-in.
ScriptedAnswer FakeUploadService::receive(const RecordedRequest& request) {
    if (!request.signatureValid) {
        return ScriptedAnswer::error(401, "invalid_device_proof");
    }
    const auto authorization = request.header("Authorization").value_or("");
    if (signIn_.accessToken().empty() || authorization != "Bearer " + signIn_.accessToken()) {
        return ScriptedAnswer::error(401, "session_revoked");
    }
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("events") || !body["events"].is_array()) {
        return ScriptedAnswer::error(400, "invalid_request");
    }
    // The upload is recorded before a scripted failure is returned, flagged as failed, so tests
    // can see refused attempts too.
    uploads_.push_back({authorization, body["events"], now_(), failure.has_value()});
    if (failure) {
        return *failure;
    }
    // The count is the number of events received, e.g. a body with three events gets {"accepted":
    // 3}.
    return ScriptedAnswer::json(200, {{"accepted", body["events"].size()}});
}

}  // namespace vexilo::testing
