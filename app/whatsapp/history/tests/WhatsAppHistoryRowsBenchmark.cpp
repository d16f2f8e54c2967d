/// \file
/// What a full page of 600 messages costs the main thread: rebuilding its rows, merging a re-read that
/// finds nothing new (rows and capture records included), and a signed-in account taking the page's 600
/// capture records again; and the native-language answers, remembered and through CLD2.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <stdexcept>

#include "FakeAccountService.h"
#include "FakeSignInService.h"
#include "FakeUploadService.h"
#include "HistoryNativeLanguageTestAccess.h"
#include "QtTestApplication.h"
#include "SidebarWorld.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "account/AccountScope.h"
#include "account/client/PlatformAccount.h"
#include "account/client/tests/PlatformAccountTestAccess.h"
#include "vexilo/platform/FakeMachineIdSource.h"
#include "vexilo/platform/FakeSecretStore.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

constexpr int kLoaded = 600;

/// A selected chat of 600 text messages, every third one the user's own, merged once so that every language
/// answer is remembered.
struct FullPage {
    FullPage() {
        for (int index = 0; index < kLoaded; ++index) {
            snapshot.messages.push_back(textMessage(index + 1, "S" + std::to_string(index),
                                                    "This is message number " + std::to_string(index) +
                                                        " of a long conversation about the weekend plans.",
                                                    index % 3 == 0, 1000.0 * index));
        }
        world.sidebar.setOnCapture(
            [this](const auto& records, const std::string&) { captured += records.size(); });
        world.access.apply(snapshot);
    }
    SidebarWorld world;
    WhatsAppHistorySnapshot snapshot{.namespaceID = std::string(64, 'a'),
                                     .selected = WhatsAppHistorySession{
                                         .rowID = 1, .jid = "8613900000001@s.whatsapp.net", .name = "Anna"}};
    std::size_t captured = 0;
};

void RenderOfAFullPage(benchmark::State& state) {
    FullPage page;
    for (auto _ : state) {
        page.world.access.render();
    }
    benchmark::DoNotOptimize(page.world.sidebar.turns().size());
}
BENCHMARK(RenderOfAFullPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void UnchangedReReadOfAFullPage(benchmark::State& state) {
    FullPage page;
    for (auto _ : state) {
        page.world.access.apply(page.snapshot);
    }
    state.counters["records"] =
        static_cast<double>(page.captured) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(UnchangedReReadOfAFullPage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

/// A signed-in account whose capture policy is on, against the fake account service (its outbox in a
/// private home): where the sidebar's capture records go.
class CapturingAccount {
  public:
    CapturingAccount() {
        signIn_.profile["conversation_capture"] = {
            {"enabled", true}, {"retention_days", 30}, {"organization_ids", nlohmann::json::array()}};
        const auto signedIn =
            vexilo::testing::runTask(account.login("user@example.com", "correct horse battery"));
        if (!signedIn) {
            throw std::runtime_error(signedIn.error().errorDescription());
        }
        // The profile load is what takes the capture policy.
        const auto loaded = vexilo::testing::runTask(account.profile());
        if (!loaded) {
            throw std::runtime_error(loaded.error().errorDescription());
        }
    }

    /// The account folder's name under which the signed-in user's records are taken.
    std::string scope() const { return vexilo::account::accountScope(service_.origin(), "user-1"); }
    std::size_t uploaded() const { return uploads_.acceptedMessageIDs().size(); }
    /// Runs the event loop until no upload is running, for at most a few seconds; false when one still is.
    bool settle() const {
        return vexilo::testing::waitUntil(
            [&] { return !vexilo::account::PlatformAccountTestAccess::uploadingConversations(account); });
    }

  private:
    vexilo::testing::IsolatedHome home_;
    vexilo::platform::FakeClock clock_;
    vexilo::testing::FakeAccountService service_;
    vexilo::testing::FakeSignInService signIn_{service_};
    vexilo::testing::FakeUploadService uploads_{service_, signIn_, [this] { return clock_.now(); }};
    vexilo::platform::FakeSecretStore secrets_;
    vexilo::account::PlatformMachine machine_{
        std::make_unique<vexilo::platform::FakeMachineIdSource>("machine")};

  public:
    vexilo::account::PlatformAccount account{service_.origin(),
                                             {.clock = &clock_, .machine = &machine_, .secrets = &secrets_}};
};

/// The records of a full page handed to the account once more after they were queued and uploaded: what every
/// applied re-read costs the account (the filter finds nothing new, nothing is queued or sent).
void RecordingAFullPageOfKnownRecords(benchmark::State& state) {
    FullPage page;
    std::vector<vexilo::common::JsonObject> records;
    page.world.sidebar.setOnCapture(
        [&records](const auto& captured, const std::string&) { records = captured; });
    page.world.access.apply(page.snapshot);
    CapturingAccount capturing;
    capturing.account.recordScopedConversations(records, capturing.scope());
    if (!capturing.settle() || capturing.uploaded() != records.size()) {
        state.SkipWithError(("the first recording was not uploaded whole: " +
                             std::to_string(capturing.uploaded()) + " of " + std::to_string(records.size()))
                                .c_str());
        return;
    }
    for (auto _ : state) {
        capturing.account.recordScopedConversations(records, capturing.scope());
    }
    if (!capturing.settle() || capturing.uploaded() != records.size()) {
        state.SkipWithError("known records were queued or sent again");
    }
    state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(RecordingAFullPageOfKnownRecords)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void RememberedAnswer(benchmark::State& state) {
    const std::string text = "Shall we meet at the station at eight tomorrow morning?";
    HistoryNativeLanguage::matches(text, "zh");
    for (auto _ : state) {
        benchmark::DoNotOptimize(HistoryNativeLanguage::matches(text, "zh"));
    }
}
BENCHMARK(RememberedAnswer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void ClassifyThroughCld2(benchmark::State& state) {
    std::string text;
    while (text.size() < 500) {
        text += "The quick brown fox jumps over the lazy dog near the river bank. ";
    }
    text.resize(500);
    for (auto _ : state) {
        benchmark::DoNotOptimize(HistoryNativeLanguageTestAccess::classify(text, "zh"));
    }
}
BENCHMARK(ClassifyThroughCld2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
