/*
 * Runs every team request for the page and keeps its outcome in four fields whose setters emit
 * only on a real change. perform() turns away overlap and sign-out, checks member paths, sends the
 * request, and decodes the reply into the team. After a change it refreshes the account before
 * going idle, and every failure goes through fail().
 */
#include "app/account-ui/team/TeamSettingsState.h"

#include "account/client/PlatformError.h"
#include "app/account-ui/PlatformAccountState.h"

namespace vexilo::accountui {

using account::AccountError;
using account::HttpMethod;

bool addressesOneMember(std::string_view suffix) {
    constexpr std::string_view kMembers = "/members/";
    // Any other suffix passes, "" and "/transfer" included; "/members/u1" passes, while
    // "/members/", "/members/.." and "/members/u1/x" fail.
    if (!suffix.starts_with(kMembers)) {
        return true;
    }
    const std::string_view id = suffix.substr(kMembers.size());
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos;
}

std::shared_ptr<TeamSettingsState> TeamSettingsState::make(PlatformAccountState& account) {
    return std::shared_ptr<TeamSettingsState>(new TeamSettingsState(account));
}

TeamSettingsState::TeamSettingsState(PlatformAccountState& account) : account_(account) {}

QCoro::Task<> TeamSettingsState::perform(std::string suffix, std::optional<common::JsonObject> body,
                                         HttpMethod method) {
    if (busy_ || !account_.profile()) {
        co_return;
    }
    const std::string user = account_.profile()->userId;
    // Keeps the state alive across the awaits even if the page that started the request drops its
    // reference.
    const auto keepAlive = shared_from_this();
    setBusy(true);
    setMessage(std::nullopt);
    if (!addressesOneMember(suffix)) {
        fail(account::PlatformError{"invalid_request"});
        co_return;
    }

    auto requesting = account_.request(std::string(kTeamPath) + suffix, std::move(body), method, user);
    auto reply = co_await std::move(requesting);
    if (!reply) {
        fail(reply.error());
        co_return;
    }
    // Compared with the id captured before sending, so a sign-out or account switch while awaiting
    // leaves team_ untouched.
    if (!account_.profile() || account_.profile()->userId != user) {
        setBusy(false);  // the reply belongs to an account no longer signed in
        co_return;
    }
    auto decoded = TeamResponse::fromJson(nlohmann::json(std::move(*reply)));
    if (!decoded) {
        fail(account::DecodingError{decoded.error()});
        co_return;
    }
    team_ = std::move(decoded->team);
    emit teamChanged();
    setFailed(false);
    // A load ends here; a change also shows the notice and stays busy until the profile refresh
    // finishes.
    if (method == HttpMethod::Get) {
        setBusy(false);
        co_return;
    }
    setMessage(std::string(kUpdatedNotice));
    auto refreshing = account_.refresh();
    co_await std::move(refreshing);
    setBusy(false);
}

void TeamSettingsState::fail(const AccountError& error) {
    // failed is set before the message, so the message line comes up red from its first showing.
    setFailed(true);
    setMessage(error.errorDescription());
    setBusy(false);
}

void TeamSettingsState::setBusy(bool busy) {
    if (busy_ != busy) {
        busy_ = busy;
        emit busyChanged();
    }
}

void TeamSettingsState::setMessage(std::optional<std::string> message) {
    if (message_ != message) {
        message_ = std::move(message);
        emit messageChanged();
    }
}

void TeamSettingsState::setFailed(bool failed) {
    if (failed_ != failed) {
        failed_ = failed;
        emit failedChanged();
    }
}

}  // namespace vexilo::accountui
