/// \file
/// The signed-in profile as the settings window follows it: the application's account state sets it, the
/// window reads it and hears of every change.
#pragma once

#include <QObject>
#include <optional>

#include "account/client/AccountRecords.h"

namespace vexilo::shell {

class AccountProfileSource final : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    /// Absent while nobody is signed in.
    const std::optional<account::PlatformProfile>& profile() const { return profile_; }
    /// Signals only a change.
    void setProfile(std::optional<account::PlatformProfile> profile);

  signals:
    void profileChanged();

  private:
    std::optional<account::PlatformProfile> profile_;
};

}  // namespace vexilo::shell
