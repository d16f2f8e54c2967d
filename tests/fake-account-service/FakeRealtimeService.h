/// \file
/// The realtime side of the fake account service, as routes on a FakeAccountService: opening sessions with
/// numbered identifiers, and for each session its credential, fallback, ready, heartbeat and end calls. Every
/// call needs the current bearer token of the sign-in side. Tests replace single routes with
/// service.answer() to script failures.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeAccountService.h"
#include "FakeSignInService.h"

namespace vexilo::testing {

class FakeRealtimeService {
  public:
    /// Installs the routes on `service`; `service` and `signIn` must outlive this object.
    FakeRealtimeService(FakeAccountService& service, FakeSignInService& signIn);
    FakeRealtimeService(const FakeRealtimeService&) = delete;
    FakeRealtimeService& operator=(const FakeRealtimeService&) = delete;

    /// The provider members of every credential reply from now on ("api_key" gets a numbered suffix).
    std::string keyPrefix = "st-";
    std::int64_t expiresAt = 1'700'003'600;
    /// The model of start and renew replies, and of fallback replies.
    std::string model = "model-main";
    std::string fallbackModel = "model-fallback";

    /// Answers a start: a new session "rt-N" with its routes, and its credential.
    ScriptedAnswer open(const RecordedRequest& request);
    /// Identifiers of the sessions opened so far, oldest first.
    const std::vector<std::string>& sessions() const { return sessions_; }

  private:
    nlohmann::json credential(const std::string& model);
    void routeSession(const std::string& sessionID);
    /// Runs `answer` when the request carries the current bearer token and a verified signature.
    template <class Answer>
    ScriptedAnswer authorized(const RecordedRequest& request, Answer answer);

    FakeAccountService& service_;
    FakeSignInService& signIn_;
    std::vector<std::string> sessions_;
    int keysIssued_ = 0;
};

}  // namespace vexilo::testing
