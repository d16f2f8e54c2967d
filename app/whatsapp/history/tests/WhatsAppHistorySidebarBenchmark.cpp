/// \file
/// Cost of one overlay tick of the sidebar model while it follows a chat and nothing changes: what every
/// half second costs the main thread.
#include <benchmark/benchmark.h>

#include "HistoryFixture.h"
#include "SidebarDesktop.h"
#include "WidgetApplication.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"

using namespace std::chrono_literals;
using namespace vexilo::whatsapp;

namespace {

// Builds a sidebar over a fixture history folder and the fake sidebar desktop, then times repeated
// syncs of one unchanged chat.
void EligibleTickWithoutChange(benchmark::State& state) {
    vexilo::testing::widgetApplication();
    vexilo::whatsapp::testing::HistoryFixture history;
    // Turns the sidebar on so the timed syncs take the eligible path. The write's result is
    // discarded.
    vexilo::platform::PreferencesStore suite(history.folder.path() / "app.vexilo.whatsapp.json");
    (void)suite.set("historySidebarEnabled", true);
    vexilo::whatsapp::testing::SidebarDesktop desktop;
    // The translation bridge points at a nonexistent host path.
    WhatsAppHistorySidebar sidebar(suite, std::make_shared<WhatsAppHistoryStore>(history.store()),
                                   std::make_unique<OverlayTranslationBridge>("/nonexistent/host"),
                                   history.clock, desktop.desktop());
    // The chat key is built with the same hash of the header name that the history uses, so every
    // sync sees the same chat.
    const WhatsAppContext chat{
        .pid = 42,
        .window = vexilo::whatsapp::testing::SidebarDesktop::windowElement(),
        .editor = vexilo::platform::desktop::AccessibleElement("editor", nullptr, 100ms),
        .send = std::nullopt,
        .microphone = std::nullopt,
        .chat = "desktop:" + vexilo::account::historyHash("Anna"),
        .buttonFrame = std::nullopt,
        .microphoneFrame = std::nullopt,
        .headerLabel = "Anna",
        .headerCandidates = {}};
    // One sync before the loop keeps the first, chat-changing tick out of the timing.
    sidebar.sync(chat, true, true);
    for (auto _ : state) {
        sidebar.sync(chat, true, true);
    }
}
// Reported in microseconds per tick, over five repetitions, as aggregates only.
BENCHMARK(EligibleTickWithoutChange)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
