/// \file
/// The team side of the fake account service, as routes on a FakeAccountService over a team model: load,
/// rename, add a member by address, change a member's role, hand over the main-administrator role and remove
/// a member. Each answers {"team": the model after the change}, with the counts kept. A hand-over also moves
/// the roles in the sign-in side's profile, so the next refresh sees them. Tests script refusals with
/// service.answer() on a request's exact path.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "FakeAccountService.h"
#include "FakeSignInService.h"

namespace vexilo::testing {

class FakeTeamService {
  public:
    /// Installs the routes on `service`; both must outlive this object.
    FakeTeamService(FakeAccountService& service, FakeSignInService& signIn);
    FakeTeamService(const FakeTeamService&) = delete;
    FakeTeamService& operator=(const FakeTeamService&) = delete;

    /// The team as "GET /v1/account/team" answers it.
    nlohmann::json team;

  private:
    ScriptedAnswer load(const RecordedRequest& request);
    ScriptedAnswer rename(const RecordedRequest& request);
    ScriptedAnswer addMember(const RecordedRequest& request);
    ScriptedAnswer changeMember(const RecordedRequest& request);
    ScriptedAnswer removeMember(const RecordedRequest& request);
    ScriptedAnswer transfer(const RecordedRequest& request);
    /// The team's answer after a change, with its members and administrators counted again.
    ScriptedAnswer teamAnswer();
    nlohmann::json* member(std::string_view userId);

    FakeSignInService& signIn_;
    int added_ = 0;
};

/// A team "org-1" named "Vexilo Team" of `ownRole` "user-1" ("owner@example.com"), with an administrator
/// "user-2", a member "user-3" and a disabled member "user-4" without address (and a main administrator
/// "user-0" when `ownRole` is not "owner"); 10 seats.
nlohmann::json sampleTeam(std::string_view ownRole = "owner");

}  // namespace vexilo::testing
