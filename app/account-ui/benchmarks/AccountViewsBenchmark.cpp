// A profile published to a shown account header and account panel, offscreen: the state's refresh with the
// profile at hand (no network), the views' update and the layout that follows.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "app/account-ui/PlatformAccountHeader.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "vexilo/platform/FakeClock.h"

namespace {

using vexilo::account::AccountError;
using vexilo::account::PlatformProfile;
using vexilo::accountui::AccountStateServices;
using ProfileResult = vexilo::Expected<PlatformProfile, AccountError>;

PlatformProfile profileUsing(std::int64_t usedTokens) {
    PlatformProfile profile;
    profile.userId = "user-1";
    profile.phone = "13812345678";
    profile.plan = "plus";
    profile.organizations = {{.organizationId = "o1", .name = "译者之家", .role = "owner"}};
    profile.usage.usedTokens = usedTokens;
    profile.usage.reservedTokens = 1'234;
    profile.usage.limitTokens = 1'000'000;
    profile.usage.periodEndsAt = 1'706'745'600;
    profile.usage.asrSeconds = 90;
    profile.usage.asrLimitSeconds = 3'600;
    profile.usage.voiceLimitSeconds = 600;
    return profile;
}

QCoro::Task<ProfileResult> answer(PlatformProfile profile) {
    co_return profile;
}

/// The account state answering its refreshes with a profile that uses one thousand tokens more each time.
struct RefreshedState {
    RefreshedState() {
        AccountStateServices services{.preferences = vexilo::platform::PreferencesStore::named(
                                          vexilo::platform::kAppPreferencesDomain)};
        services.profile = [this] { return answer(profileUsing(used)); };
        services.endpoint = "https://accounts.example.com";
        services.clock = &clock;
        account = std::make_unique<vexilo::accountui::PlatformAccountState>(std::move(services));
        publishNext();
    }
    void publishNext() {
        used = (used + 1'000) % 1'000'000;
        vexilo::testing::runTask(account->refresh());
    }

    vexilo::testing::IsolatedHome home;
    vexilo::platform::FakeClock clock;
    std::int64_t used = 0;
    std::unique_ptr<vexilo::accountui::PlatformAccountState> account;
};

/// The state's own share: the refresh and its apply, with no view following.
void publishWithoutViews(benchmark::State& state) {
    vexilo::testing::widgetApplication();
    RefreshedState refreshed;
    for (auto _ : state) {
        refreshed.publishNext();
        QApplication::processEvents();
    }
}
BENCHMARK(publishWithoutViews)->Unit(benchmark::kMillisecond);

void publishToShownViews(benchmark::State& state) {
    vexilo::testing::widgetApplication();
    RefreshedState refreshed;
    auto& account = *refreshed.account;

    QWidget window;
    auto* header = new vexilo::accountui::PlatformAccountHeader(account, &window);
    auto* panel = new vexilo::accountui::PlatformAccountPanel(account, &window);
    header->setGeometry(0, 0, 490, 40);
    panel->setGeometry(0, 40, 460, 600);
    window.resize(490, 640);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        refreshed.publishNext();
        QApplication::processEvents();
    }
}
BENCHMARK(publishToShownViews)->Unit(benchmark::kMillisecond);

}  // namespace
