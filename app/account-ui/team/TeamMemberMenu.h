/// \file
/// What the "管理" menu of one member row offers, in order, and the change each item asks to confirm.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/account-ui/team/TeamRecords.h"

namespace vexilo::accountui {

struct TeamMenuItem {
    /// Empty for the divider.
    std::string title;
    bool enabled = true;
    /// Shown as destructive (red).
    bool destructive = false;
    /// What choosing the item asks to confirm; none for the divider.
    std::optional<TeamAction> action;

    bool isDivider() const { return !action.has_value(); }
};

/// The menu of `member` for the signed-in user `ownUserId` (none while no profile is known); empty for the
/// main administrator's row, which has no menu.
std::vector<TeamMenuItem> teamMemberMenu(const TeamInfo& team, const TeamMember& member,
                                         const std::optional<std::string>& ownUserId);

}  // namespace vexilo::accountui
