/*
 * Maps each tab to its title, icon symbol and case name through a table indexed by the
 * enumerator's integer value, decides which tabs a profile may see, and bounds the page area's
 * height. The table's rows must stay in the enum's declaration order, because describe indexes by
 * the enumerator rather than searching for it. allowedTabs and safeSelection together keep any
 * selection inside the visible tabs. tabIdentity changes whenever the user id, the signed-in state
 * or the manager flag changes, and that change is the cue to rebuild the tabs.
 */
#include "app/shell/settings/NativeSettingsTab.h"

#include <algorithm>
#include <array>

namespace vexilo::shell {

namespace {

struct TabDescription {
    NativeSettingsTab tab;
    const char* title;
    std::string_view symbol;
    std::string_view name;
};

const std::array<TabDescription, 6> tabDescriptions = {{
    {NativeSettingsTab::account, "账号信息", "person.crop.circle", "account"},
    {NativeSettingsTab::team, "Team管理", "person.3", "team"},
    {NativeSettingsTab::capture, "通话采集", "video", "capture"},
    {NativeSettingsTab::captions, "字幕与声音", "captions.bubble", "captions"},
    {NativeSettingsTab::whatsapp, "WhatsApp", "bubble.left.and.bubble.right", "whatsapp"},
    {NativeSettingsTab::browser, "WhatsApp Web", "puzzlepiece.extension", "browser"},
}};

const TabDescription& describe(NativeSettingsTab tab) {
    // at() throws std::out_of_range for a value outside the six rows instead of reading past the
    // array.
    return tabDescriptions.at(static_cast<std::size_t>(tab));
}

// Worked values: pageAreaHeight(nullopt, 720) gives 300, pageAreaHeight(100, 720) gives 160, and
// pageAreaHeight(900, 500) gives 500.
constexpr int unmeasuredPageHeight = 300;
constexpr int lowestPageHeight = 160;
constexpr int screenReserve = 180;
constexpr int smallestLimit = 200;
constexpr int limitWithoutScreen = 720;

}  // namespace

QString title(NativeSettingsTab tab) {
    return QString::fromUtf8(describe(tab).title);
}
std::string_view symbol(NativeSettingsTab tab) {
    return describe(tab).symbol;
}
std::string_view caseName(NativeSettingsTab tab) {
    return describe(tab).name;
}

bool signedIn(const std::optional<account::PlatformProfile>& profile) {
    return profile && !profile->mustChangePassword;
}

std::vector<NativeSettingsTab> allowedTabs(const std::optional<account::PlatformProfile>& profile) {
    using enum NativeSettingsTab;
    // A missing profile, or one that still has to change its password, sees the account tab alone.
    if (!signedIn(profile)) {
        return {account};
    }
    std::vector<NativeSettingsTab> tabs{account};
    if (profile->isTeamManager()) {
        tabs.push_back(team);
    }
    // The returned order is account, then team for managers only, then these four.
    tabs.insert(tabs.end(), {capture, captions, whatsapp, browser});
    return tabs;
}

NativeSettingsTab safeSelection(NativeSettingsTab selected, const std::vector<NativeSettingsTab>& allowed) {
    // The account tab is a safe fallback because allowedTabs puts it first in every list it
    // returns.
    return std::find(allowed.begin(), allowed.end(), selected) != allowed.end() ? selected
                                                                                : NativeSettingsTab::account;
}

QString tabIdentity(const std::optional<account::PlatformProfile>& profile) {
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // For example, a signed-out user gives "signed-out:false:false" and a signed-in manager "u1"
    // gives "u1:true:true". A profile that must change its password still reports its manager
    // flag, for example "u1:false:true".
    return (profile ? QString::fromStdString(profile->userId) : QStringLiteral("signed-out")) + ':' +
           flag(signedIn(profile)) + ':' + flag(profile && profile->isTeamManager());
}

int pageAreaHeight(std::optional<int> measuredHeight, int limit) {
    // The minimum is applied after the maximum, so a limit below 160 wins over the lowest height.
    return std::min(std::max(measuredHeight.value_or(unmeasuredPageHeight), lowestPageHeight), limit);
}

int pageAreaLimit(std::optional<int> availableScreenHeight) {
    // With 900 available the limit is 720. With 300 available, 120 is raised to 200. Without a
    // screen the limit is 720.
    return availableScreenHeight ? std::max(*availableScreenHeight - screenReserve, smallestLimit)
                                 : limitWithoutScreen;
}

}  // namespace vexilo::shell
