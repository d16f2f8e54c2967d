/// \file
/// Password reset of the account client: the mailed code and the new password, each request signed with a
/// one-time key since nobody is signed in. Main thread, owned by the account client.
#pragma once

#include <QCoro/QCoroTask>
#include <string>

#include "account/client/AccountError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class AccountSession;

class PasswordReset {
  public:
    explicit PasswordReset(AccountSession& session) : session_(session) {}

    /// The operations of PlatformAccount of the same names.
    QCoro::Task<Expected<void, AccountError>> requestPasswordReset(std::string email);
    QCoro::Task<Expected<void, AccountError>> resetPassword(std::string email, std::string code,
                                                            std::string password);

  private:
    AccountSession& session_;
};

}  // namespace vexilo::account
