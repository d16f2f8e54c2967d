/// \file
/// The settings window's six pages, and which of them a profile may see.
#pragma once

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "account/client/AccountRecords.h"

namespace vexilo::shell {

enum class NativeSettingsTab { account, team, capture, captions, whatsapp, browser };

QString title(NativeSettingsTab tab);
/// The symbol name of the tab's icon.
std::string_view symbol(NativeSettingsTab tab);
/// The case name, as in the tab button's object name "settings-tab-" + name.
std::string_view caseName(NativeSettingsTab tab);

/// A profile is present and no password change is demanded.
bool signedIn(const std::optional<account::PlatformProfile>& profile);
/// Only the account tab unless signed in; then the team tab for managers, and the pages of a signed-in user.
std::vector<NativeSettingsTab> allowedTabs(const std::optional<account::PlatformProfile>& profile);
/// `selected` when allowed, the account tab otherwise.
NativeSettingsTab safeSelection(NativeSettingsTab selected, const std::vector<NativeSettingsTab>& allowed);
/// "<user_id or signed-out>:<signedIn>:<isTeamManager>"; the tab bar and pages are rebuilt when it changes.
QString tabIdentity(const std::optional<account::PlatformProfile>& profile);

/// The page area's height: the page's measured height (300 before one exists), at least 160, at most `limit`.
int pageAreaHeight(std::optional<int> measuredHeight, int limit);
/// The page area's limit from the available height of the window's screen: 180 less, at least 200; 720
/// without a screen.
int pageAreaLimit(std::optional<int> availableScreenHeight);

}  // namespace vexilo::shell
