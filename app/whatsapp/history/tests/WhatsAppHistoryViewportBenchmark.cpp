/// \file
/// What the alignment step costs the main thread after each viewport read: 40 rows against 600 messages, with
/// the anchor in the first row and with no row matching (every row tried against every message); and the
/// reader's own work for 40 rows of a table found before, on a fake tree whose calls cost only the fake.
#include <benchmark/benchmark.h>

#include "app/whatsapp/history/WhatsAppHistoryAlignment.h"
#include "platform/desktop/FakeAccessibilityTree.h"

using namespace vexilo::whatsapp;
using vexilo::platform::desktop::FakeAccessibilityTree;
using vexilo::platform::desktop::ScreenRect;

namespace {

constexpr int kMessages = 600;
constexpr int kRows = 40;

std::vector<WhatsAppHistoryMessage> conversation() {
    std::vector<WhatsAppHistoryMessage> messages;
    for (int index = 0; index < kMessages; ++index) {
        messages.push_back({.rowID = index + 1,
                            .stanza = "3EB0" + std::to_string(100'000 + index),
                            .text = "This is message number " + std::to_string(index) +
                                    " of a long conversation about the weekend plans.",
                            .fromMe = index % 3 == 0,
                            .date = 730'944'000.0 + 60.0 * index,
                            .type = 0});
    }
    return messages;
}

/// The last 40 messages on screen as WhatsApp labels them (text, time, a bidirectional mark), or rows that
/// name none of them.
WhatsAppHistoryViewport screen(bool matching) {
    WhatsAppHistoryViewport viewport{.frame = ScreenRect{300, 65, 700, 600}, .rows = {}};
    for (int row = 0; row < kRows; ++row) {
        const int index = kMessages - kRows + row;
        const std::string label =
            matching ? "This is message number " + std::to_string(index) +
                           " of a long conversation about the weekend plans. \u200E10:42"
                     : "Un mensaje que no está cargado, número " + std::to_string(row) + " 10:42";
        viewport.rows.push_back(
            {.identifier = "", .label = label, .frame = ScreenRect{300, 65.0 + 15 * row, 700, 15}});
    }
    return viewport;
}

void AnchorFirstRowOf40Against600(benchmark::State& state) {
    const auto messages = conversation();
    const auto viewport = screen(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(WhatsAppHistoryAlignment::anchor(viewport, messages));
}
BENCHMARK(AnchorFirstRowOf40Against600)->Unit(benchmark::kMicrosecond);

void AnchorNoneOf40Against600(benchmark::State& state) {
    const auto messages = conversation();
    const auto viewport = screen(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(WhatsAppHistoryAlignment::anchor(viewport, messages));
}
BENCHMARK(AnchorNoneOf40Against600)->Unit(benchmark::kMicrosecond);

void ReaderOn40RowsOfACachedTable(benchmark::State& state) {
    FakeAccessibilityTree tree;
    const auto application = tree.addApplication(42);
    const auto window = tree.addWindow(application, {.frame = ScreenRect{0, 0, 1000, 700}});
    const auto table = tree.addChild(
        window, {.identifier = "ChatMessagesTableView", .frame = ScreenRect{300, 65, 700, 600}});
    for (int row = 0; row < kRows; ++row) {
        tree.addChild(table, {.identifier = "row" + std::to_string(row),
                              .title = "Message " + std::to_string(row),
                              .frame = ScreenRect{300, 65.0 + 15 * row, 700, 15}});
    }
    const auto element = tree.element(window);
    const WhatsAppContext context{.pid = 42,
                                  .window = element,
                                  .editor = element,
                                  .send = std::nullopt,
                                  .microphone = std::nullopt,
                                  .chat = {},
                                  .buttonFrame = std::nullopt,
                                  .microphoneFrame = std::nullopt,
                                  .headerLabel = std::nullopt,
                                  .headerCandidates = {}};
    WhatsAppHistoryViewportReader reader(vexilo::platform::SystemClock::shared(), &tree);
    if (!reader.read(context))
        state.SkipWithError("the table was not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.read(context));
}
BENCHMARK(ReaderOn40RowsOfACachedTable)->Unit(benchmark::kMicrosecond);

}  // namespace
