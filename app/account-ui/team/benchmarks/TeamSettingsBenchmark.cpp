// A team of 2,000 members, offscreen: its reply decoded, the page built from it, and the page rebuilt after a
// reload. The account state answers without a network.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>

#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "app/account-ui/PlatformAccountState.h"
#include "app/account-ui/team/TeamSettingsView.h"
#include "vexilo/platform/FakeClock.h"

namespace {

using vexilo::account::AccountError;
using vexilo::account::PlatformProfile;
using vexilo::accountui::AccountStateServices;
using vexilo::accountui::TeamSettingsState;
using vexilo::accountui::TeamSettingsView;
using vexilo::common::JsonObject;

// Used both as the length of the member array and as member_count, and it stays under the
// seat_limit of 5,000 given below.
constexpr int kMembers = 2'000;

// Index 0 is the owner, indices 1 and 2 are admins (matching admin_count 2) and the rest are
// members; index % 10 == 0 disables every tenth member, so 200 of the 2,000 are disabled, the
// owner among them.
nlohmann::json largeTeamReply() {
    nlohmann::json members = nlohmann::json::array();
    for (int index = 0; index < kMembers; ++index) {
        members.push_back({{"user_id", "user-" + std::to_string(index)},
                           {"email", "member" + std::to_string(index) + "@example.com"},
                           {"role", index == 0  ? "owner"
                                    : index < 3 ? "admin"
                                                : "member"},
                           {"enabled", index % 10 != 0}});
    }
    return {{"team",
             {{"organization_id", "org-1"},
              {"name", "Vexilo Team"},
              {"role", "owner"},
              {"member_count", kMembers},
              {"seat_limit", 5'000},
              {"admin_count", 2},
              {"members", members}}}};
}

// The signed-in user is user-0, the same id as the owner row in the reply.
QCoro::Task<vexilo::Expected<PlatformProfile, AccountError>> signedIn() {
    PlatformProfile profile;
    profile.userId = "user-0";
    co_return profile;
}

QCoro::Task<vexilo::Expected<JsonObject, AccountError>> teamReply(JsonObject reply) {
    co_return reply;
}

/// The account state, signed in, answering every team request with the large team.
struct SignedInState {
    SignedInState() {
        AccountStateServices services{.preferences = vexilo::platform::PreferencesStore::named(
                                          vexilo::platform::kAppPreferencesDomain)};
        services.profile = signedIn;
        // The reply is converted to a JsonObject once and captured; the variadic parameters are
        // ignored, so every request, whatever its path, method or body, gets the same large team.
        services.request = [reply = largeTeamReply().get<JsonObject>()](auto&&...) {
            return teamReply(reply);
        };
        services.endpoint = "https://accounts.example.com";
        // clock is built before the constructor body runs, and account is declared after it, so
        // account is destroyed before the clock it points at.
        services.clock = &clock;
        account = std::make_unique<vexilo::accountui::PlatformAccountState>(std::move(services));
        // Run to completion so the account state already holds the user-0 profile before any page
        // or model is made.
        vexilo::testing::runTask(account->refresh());
    }

    // Declared first, so it is built before the constructor body creates the account state and
    // destroyed after it.
    vexilo::testing::IsolatedHome home;
    vexilo::platform::FakeClock clock;
    std::unique_ptr<vexilo::accountui::PlatformAccountState> account;
};

void decodeTeam(benchmark::State& state) {
    const nlohmann::json reply = largeTeamReply();
    // Only decoding is timed; DoNotOptimize keeps the decoded result from being discarded.
    for (auto _ : state) {
        auto decoded = vexilo::accountui::TeamResponse::fromJson(reply);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(decodeTeam)->Unit(benchmark::kMillisecond);

void buildLoadedPage(benchmark::State& state) {
    vexilo::testing::widgetApplication();
    SignedInState signedIn;
    const auto model = TeamSettingsState::make(*signedIn.account);
    // The team is loaded once, outside the loop, so each iteration times building a page from a
    // loaded model, not the request.
    vexilo::testing::runTask(model->perform(""));
    for (auto _ : state) {
        // setWidget gives the page to the scroll area, so both are destroyed at the end of each
        // iteration and the next one starts from nothing.
        QScrollArea area;  // as the settings window holds its pages
        area.setWidgetResizable(true);
        auto* page = new TeamSettingsView(model, *signedIn.account);
        area.setWidget(page);
        area.resize(520, 600);
        area.show();
        QApplication::processEvents();
        // An empty list means no member rows were made, so the iteration is reported as an error
        // instead of being timed as a built page.
        if (page->manageButtons().isEmpty()) {
            state.SkipWithError("the page shows no member rows");
        }
    }
}
BENCHMARK(buildLoadedPage)->Unit(benchmark::kMillisecond);

void rebuildAfterReload(benchmark::State& state) {
    vexilo::testing::widgetApplication();
    SignedInState signedIn;
    const auto model = TeamSettingsState::make(*signedIn.account);
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* page = new TeamSettingsView(model, *signedIn.account);
    area.setWidget(page);
    area.resize(520, 600);
    // The page is shown before the first load, so every later load reaches a page that already
    // exists.
    area.show();
    vexilo::testing::runTask(model->perform(""));
    QApplication::processEvents();
    // Each iteration times one more GET of the same team plus the events the page handles to
    // follow it.
    for (auto _ : state) {
        vexilo::testing::runTask(model->perform(""));
        QApplication::processEvents();
    }
    // Checked once, after the last reload, since only the final state of the page matters here.
    if (page->manageButtons().isEmpty()) {
        state.SkipWithError("the page shows no member rows");
    }
}
BENCHMARK(rebuildAfterReload)->Unit(benchmark::kMillisecond);

}  // namespace
