// The transcript table offscreen with 1,000 to 10,000 rows: an equal update, one appended row while following
// (as the caption list hands it over, with the history's changes, and as a plain list that is compared row by
// row), and a 2-px width change: the change itself, and until every row is measured at the new width.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>
#include <vector>

#include "WidgetApplication.h"
#include "app/shell/conversation/LocalTranscriptTable.h"

using vexilo::session::LocalCaptionChanges;
using vexilo::session::LocalCaptionEdit;
using vexilo::session::LocalCaptionTurn;
using vexilo::shell::LocalTranscriptTable;

namespace {

// Even indices are the local speaker and odd ones the remote; both texts are long enough to wrap
// at the 420-px width.
LocalCaptionTurn row(int index) {
    const std::string speaker = index % 2 == 0 ? "local" : "remote";
    return {"s:1:" + speaker + ":i" + std::to_string(index), speaker,
            "This is what was said in turn number " + std::to_string(index) + ", long enough to wrap.",
            "这是第 " + std::to_string(index) + " 条的译文，足够长以便换行显示。", index};
}

std::vector<LocalCaptionTurn> rows(int count) {
    std::vector<LocalCaptionTurn> turns;
    for (int index = 0; index < count; ++index) {
        turns.push_back(row(index));
    }
    return turns;
}

// The base class is constructed before the table member, so its setup runs first.
struct ShownTable : vexilo::testing::WidgetApplicationFirst {
    explicit ShownTable(int count) : turns(rows(count)) {
        table.setGeometry(0, 0, 420, 500);
        table.show();
        // The first update carries revision 1 and no edits.
        table.update(turns, changes, 0, std::nullopt);
        settle();
    }
    /// Until every row is measured at the current width.
    void settle() {
        // A do-while processes events at least once, even when the table is not measuring.
        do {
            QApplication::processEvents();
        } while (table.measuring());
    }
    LocalTranscriptTable table;
    std::vector<LocalCaptionTurn> turns;
    LocalCaptionChanges changes{1, false, {}};
};

void equalUpdate(benchmark::State& state) {
    ShownTable shown(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The same turns without changes, so the table has to compare them itself.
        shown.table.update(shown.turns, 0, std::nullopt);
    }
}
BENCHMARK(equalUpdate)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void appendWhileFollowing(benchmark::State& state) {
    ShownTable shown(static_cast<int>(state.range(0)));
    int next = static_cast<int>(shown.turns.size());
    for (auto _ : state) {
        // The previous append's queued work and building the new row stay out of the timing.
        state.PauseTiming();
        QApplication::processEvents();
        shown.turns.push_back(row(next++));
        // One Insert edit at the new last index, with the revision one higher each time; with
        // 1,000 rows the first insert is at index 1000.
        shown.changes = {
            shown.changes.revision + 1, false, {{LocalCaptionEdit::Kind::Insert, shown.turns.size() - 1}}};
        state.ResumeTiming();
        shown.table.update(shown.turns, shown.changes, 0, std::nullopt);
    }
}
BENCHMARK(appendWhileFollowing)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void appendWhileFollowingComparingRows(benchmark::State& state) {
    ShownTable shown(static_cast<int>(state.range(0)));
    int next = static_cast<int>(shown.turns.size());
    for (auto _ : state) {
        state.PauseTiming();
        QApplication::processEvents();
        shown.turns.push_back(row(next++));
        state.ResumeTiming();
        // No changes are passed, so the table compares the list row by row to find the appended
        // one.
        shown.table.update(shown.turns, 0, std::nullopt);
    }
}
BENCHMARK(appendWhileFollowingComparingRows)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void twoPixelWidthChange(benchmark::State& state) {
    ShownTable shown(static_cast<int>(state.range(0)));
    // The sign flips every iteration, so the width goes 420, 422, 420 and never drifts.
    int change = 2;
    for (auto _ : state) {
        shown.table.resize(shown.table.width() + change, shown.table.height());
        change = -change;
        // Only the resize call is timed here; measuring the rows is left out.
        state.PauseTiming();
        shown.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(twoPixelWidthChange)->Arg(2000)->Arg(10'000)->Iterations(20)->Unit(benchmark::kMillisecond);

void twoPixelWidthChangeUntilMeasured(benchmark::State& state) {
    ShownTable shown(static_cast<int>(state.range(0)));
    int change = 2;
    for (auto _ : state) {
        shown.table.resize(shown.table.width() + change, shown.table.height());
        change = -change;
        // Here the timing includes measuring every row at the new width.
        shown.settle();
    }
}
BENCHMARK(twoPixelWidthChangeUntilMeasured)
    ->Arg(2000)
    ->Arg(10'000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
