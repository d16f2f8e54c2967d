// The transcript table offscreen with 2,000 rows: an equal update, one appended row while following, and a
// 2-px width change.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>
#include <vector>

#include "WidgetApplication.h"
#include "app/shell/conversation/LocalTranscriptTable.h"

using vexilo::shell::LocalCaptionTurn;
using vexilo::shell::LocalTranscriptTable;

namespace {

std::vector<LocalCaptionTurn> rows(int count) {
    std::vector<LocalCaptionTurn> turns;
    for (int index = 0; index < count; ++index) {
        const std::string speaker = index % 2 == 0 ? "local" : "remote";
        turns.push_back({"s:1:" + speaker + ":i" + std::to_string(index), speaker,
                         "This is what was said in turn number " + std::to_string(index) + ", long enough to wrap.",
                         "这是第 " + std::to_string(index) + " 条的译文，足够长以便换行显示。", index});
    }
    return turns;
}

struct ShownTable : vexilo::testing::WidgetApplicationFirst {
    ShownTable() : turns(rows(2000)) {
        table.setGeometry(0, 0, 420, 500);
        table.show();
        table.update(turns, 0, std::nullopt);
        QApplication::processEvents();
    }
    LocalTranscriptTable table;
    std::vector<LocalCaptionTurn> turns;
};

void equalUpdate(benchmark::State& state) {
    ShownTable shown;
    for (auto _ : state) {
        shown.table.update(shown.turns, 0, std::nullopt);
    }
}
BENCHMARK(equalUpdate)->Unit(benchmark::kMillisecond);

void appendWhileFollowing(benchmark::State& state) {
    ShownTable shown;
    int next = 2000;
    for (auto _ : state) {
        state.PauseTiming();
        auto turns = shown.table.turns();
        turns.push_back({"s:1:local:n" + std::to_string(next++), "local", "One more line.", "再来一行。", next});
        state.ResumeTiming();
        shown.table.update(turns, 0, std::nullopt);
    }
}
BENCHMARK(appendWhileFollowing)->Unit(benchmark::kMillisecond);

void twoPixelWidthChange(benchmark::State& state) {
    ShownTable shown;
    int change = 2;
    for (auto _ : state) {
        shown.table.resize(shown.table.width() + change, shown.table.height());
        change = -change;
    }
}
BENCHMARK(twoPixelWidthChange)->Unit(benchmark::kMillisecond);

}  // namespace
