/// \file
/// Costs on the main thread of what runs on every overlay tick and follow step: one positioning against a
/// window list of 50 windows, and a diagnostics snapshot that has not changed (compared, not written).
#include <benchmark/benchmark.h>

#include "SidebarWorld.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

void PositionOverFiftyWindows(benchmark::State& state) {
    SidebarWorld world;
    std::vector<vexilo::platform::desktop::WindowInfo> windows;
    // 49 windows of other processes, none over WhatsApp's, then WhatsApp's own last.
    for (std::uint32_t index = 0; index < 49; ++index) {
        windows.push_back({.id = 1000 + index,
                           .pid = 500,
                           .ownerName = "other",
                           .bounds = {1500.0 + index, 800, 100, 100},
                           .alpha = 1.0});
    }
    windows.push_back(SidebarDesktop::whatsAppWindow());
    world.desktop.windows.windows = windows;
    world.access.setEligible(true);
    const auto chat = context("Anna");
    world.access.position(chat);
    if (world.sidebar.visibilityReason() != "exposed") {
        state.SkipWithError("the panel is not placed");
    }
    for (auto _ : state) {
        world.access.position(chat);
    }
}
BENCHMARK(PositionOverFiftyWindows)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void UnchangedDiagnostics(benchmark::State& state) {
    SidebarWorld world;
    world.desktop.statusFile = world.history.folder.path() / "ui.json";
    world.tick(context("Anna"));
    world.access.diagnostics();
    for (auto _ : state) {
        world.access.diagnostics();
    }
}
BENCHMARK(UnchangedDiagnostics)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
