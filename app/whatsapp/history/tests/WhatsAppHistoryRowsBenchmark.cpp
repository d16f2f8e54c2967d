/// \file
/// What a full page of 600 messages costs the main thread: rebuilding its rows, and merging a re-read that
/// finds nothing new (rows and capture records included); and the native-language answers, remembered and
/// through CLD2.
#include <benchmark/benchmark.h>

#include "HistoryNativeLanguageTestAccess.h"
#include "SidebarWorld.h"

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
        world.sidebar.setOnCapture([this](const auto& records, const std::string&) { captured += records.size(); });
        world.access.apply(snapshot);
    }
    SidebarWorld world;
    WhatsAppHistorySnapshot snapshot{.namespaceID = std::string(64, 'a'),
                                     .selected = WhatsAppHistorySession{.rowID = 1, .jid = "8613900000001@s.whatsapp.net",
                                                                        .name = "Anna"}};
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
    state.counters["records"] = static_cast<double>(page.captured) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(UnchangedReReadOfAFullPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
