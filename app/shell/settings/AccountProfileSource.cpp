/*
 * Holds the signed-in profile and emits profileChanged only when a new value differs from the held
 * one.
 */
#include "app/shell/settings/AccountProfileSource.h"

namespace vexilo::shell {

void AccountProfileSource::setProfile(std::optional<account::PlatformProfile> profile) {
    if (profile != profile_) {
        profile_ = std::move(profile);
        emit profileChanged();
    }
}

}  // namespace vexilo::shell
