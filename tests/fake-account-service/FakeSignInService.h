/// \file
/// The sign-in side of the fake account service, as routes on a FakeAccountService: sign-in, registration,
/// token renewal, the device call, password change, sign-out and the password-reset requests. Like the
/// service, it registers the device key a sign-in sends (later requests then verify), issues numbered tokens,
/// and refuses a stale bearer or refresh token. Tests replace single routes with service.answer() to script
/// failures.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "FakeAccountService.h"

namespace vexilo::testing {

class FakeSignInService {
  public:
    /// Installs the routes on `service`, which must outlive this object.
    explicit FakeSignInService(FakeAccountService& service);
    FakeSignInService(const FakeSignInService&) = delete;
    FakeSignInService& operator=(const FakeSignInService&) = delete;

    /// Expiry, in Unix seconds, of the tokens issued from now on.
    std::int64_t expiresAt = 1'700'003'600;
    /// The profile of the signed-in user, carried by every sign-in and answered to the device call.
    nlohmann::json profile;

    /// The tokens the service accepts now (the last issued); empty once signed out.
    const std::string& accessToken() const { return access_; }
    const std::string& refreshToken() const { return refresh_; }
    /// The sign-in reply the service sends next: "access-N" and "refresh-N" with the next N, made current.
    nlohmann::json issueLogin();

  private:
    ScriptedAnswer signIn(const RecordedRequest& request);
    ScriptedAnswer renew(const RecordedRequest& request);
    /// Runs `answer` when the request carries the current bearer token and a verified signature.
    template <class Answer>
    ScriptedAnswer authorized(const RecordedRequest& request, Answer answer);

    FakeAccountService& service_;
    int issued_ = 0;
    std::string access_;
    std::string refresh_;
};

/// A profile the client decodes: `userID`, the phone "13800000000", the plan "free", no organisations.
nlohmann::json sampleProfile(std::string_view userID);

}  // namespace vexilo::testing
