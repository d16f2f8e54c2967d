/// \file
/// The team page's state: the team of the last good reply, the busy flag and the outcome line. Every team
/// request runs through perform(), one at a time, for the user signed in when it began.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "account/client/AccountError.h"
#include "app/account-ui/team/TeamRecords.h"

namespace vexilo::accountui {

class PlatformAccountState;

/// Main thread only. Held by shared_ptr: a running request keeps its state alive after the page is gone.
class TeamSettingsState final : public QObject, public std::enable_shared_from_this<TeamSettingsState> {
    Q_OBJECT

  public:
    /// The path every team request starts with.
    static constexpr std::string_view kTeamPath = "/v1/account/team";
    /// The notice after a change the service accepted.
    static constexpr std::string_view kUpdatedNotice = "Team信息已更新。";

    /// `account` must outlive the state.
    static std::shared_ptr<TeamSettingsState> make(PlatformAccountState& account);

    const std::optional<TeamInfo>& team() const { return team_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& message() const { return message_; }
    bool failed() const { return failed_; }

    /// Sends kTeamPath + `suffix` for the signed-in user and takes the reply in; after a change, reloads the
    /// profile before it is idle again. Never fails: the outcome lands in the four fields. Dropped while busy
    /// or signed out.
    QCoro::Task<> perform(std::string suffix, std::optional<common::JsonObject> body = std::nullopt,
                          account::HttpMethod method = account::HttpMethod::Get);

  signals:
    void teamChanged();
    void busyChanged();
    void messageChanged();
    void failedChanged();

  private:
    explicit TeamSettingsState(PlatformAccountState& account);

    void setBusy(bool busy);
    void setMessage(std::optional<std::string> message);
    void setFailed(bool failed);
    void fail(const account::AccountError& error);

    PlatformAccountState& account_;
    std::optional<TeamInfo> team_;
    bool busy_ = false;
    std::optional<std::string> message_;
    bool failed_ = false;
};

/// False for a member path ("/members/" + id) whose id is not exactly one path segment: empty, "." or "..",
/// or holding "/". Such an id would address another resource of the service.
bool addressesOneMember(std::string_view suffix);

}  // namespace vexilo::accountui
