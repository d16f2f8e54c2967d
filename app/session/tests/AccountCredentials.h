/// \file
/// The credentials a session gets from a signed-in account client, as the application's factory obtains them:
/// the profile first (a signed-out account fails there), then a realtime session.
#pragma once

#include <QCoro/QCoroTask>

#include "account/client/PlatformAccount.h"

namespace vexilo::session::testing {

inline QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> profileThenRealtime(
    account::PlatformAccount* account) {
    auto profile = account->profile();
    const auto checked = co_await std::move(profile);
    if (!checked) {
        co_return Unexpected(checked.error());
    }
    auto started = account->startRealtime();
    auto credentials = co_await std::move(started);
    co_return credentials;
}

}  // namespace vexilo::session::testing
