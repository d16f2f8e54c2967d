/// \file
/// The conversation upload of the fake account service, as a route on a FakeAccountService: accepts batches
/// of conversation events from the signed-in user (the current bearer token of FakeSignInService), or answers
/// every upload with a scripted failure, and keeps each upload with the test clock's time of arrival.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FakeAccountService.h"
#include "FakeSignInService.h"

namespace vexilo::testing {

class FakeUploadService {
  public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    /// One upload as it arrived.
    struct Upload {
        /// The "Authorization" header field.
        std::string authorization;
        /// The body's "events".
        nlohmann::json events;
        /// `now()` at arrival.
        std::chrono::system_clock::time_point arrived;
        /// Answered with `failure` rather than accepted.
        bool failed = false;
    };

    /// Installs the route on `service`; both services must outlive this object.
    FakeUploadService(FakeAccountService& service, const FakeSignInService& signIn, Now now);
    FakeUploadService(const FakeUploadService&) = delete;
    FakeUploadService& operator=(const FakeUploadService&) = delete;

    /// When set, every upload from the signed-in user gets this answer instead of being accepted.
    std::optional<ScriptedAnswer> failure;

    /// Every upload so far from the signed-in user, oldest first.
    const std::vector<Upload>& uploads() const { return uploads_; }
    /// The "message_id" of every accepted event, in arrival order.
    std::vector<std::string> acceptedMessageIDs() const;

  private:
    ScriptedAnswer receive(const RecordedRequest& request);

    const FakeSignInService& signIn_;
    Now now_;
    std::vector<Upload> uploads_;
};

}  // namespace vexilo::testing
