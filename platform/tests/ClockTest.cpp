/*
 * Tests the fake and system clocks and pollUntil. The fake-clock tests start coroutines that sleep
 * on a FakeClock and move time only with advance, checking the order and uptime at which each
 * resumes and how stop flags end sleeps. The system-clock tests make a QCoreApplication and run
 * their coroutines to completion with QCoro::waitFor, which turns the real event loop.
 */
#include <gtest/gtest.h>
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif

#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/PollUntil.h"

using namespace std::chrono_literals;
using vexilo::platform::Clock;
using vexilo::platform::FakeClock;

namespace {

// Each sleep starts when the previous one resumes, so the deadlines chain: with a 20 s period they
// fall at 20, 40 and 60 s.
QCoro::Task<> tick(Clock& clock, std::vector<int>& log, int id, std::chrono::milliseconds period, int times) {
    for (int i = 0; i < times; ++i) {
        co_await clock.sleep(period);
        log.push_back(id);
    }
}

}  // namespace

TEST(FakeClock, WakesSleepersInDeadlineOrderOnlyWhenAdvanced) {
    FakeClock clock;
    std::vector<int> log;
    // QCoro tasks start at once and run to their first sleep, so both are asleep before any
    // advance.
    auto slow = tick(clock, log, 2, 30s, 1);
    auto fast = tick(clock, log, 1, 20s, 3);

    clock.advance(19s);
    EXPECT_TRUE(log.empty());
    clock.advance(1s);
    EXPECT_EQ(log, (std::vector<int>{1}));
    // One advance across several deadlines resumes each in turn, including sleeps started on the way.
    clock.advance(45s);
    // fast's deadlines are 20, 40 and 60 s and slow's is 30 s; the advance from 20 to 65 s resumes
    // slow at 30, then fast at 40 and 60.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 1, 1}));
    EXPECT_EQ(clock.sleepers(), 0u);
    // The fake wall clock starts at 1'700'000'000 s since the epoch, and 65 s have been advanced.
    EXPECT_EQ(clock.now().time_since_epoch(), std::chrono::seconds(1'700'000'065));
}

namespace {

QCoro::Task<> noteUptimes(Clock& clock, std::vector<std::chrono::steady_clock::duration>& seen) {
    co_await clock.sleep(2s);
    seen.push_back(clock.uptime());
    co_await clock.sleep(3s);
    seen.push_back(clock.uptime());
}

}  // namespace

TEST(FakeClock, UptimeStartsAtZeroAndEachSleeperSeesItsOwnDeadline) {
    FakeClock clock;
    std::vector<std::chrono::steady_clock::duration> seen;
    auto sleeper = noteUptimes(clock, seen);

    EXPECT_EQ(clock.uptime(), 0s);
    clock.advance(10s);
    // One 10 s advance resumes the sleeper at 2 s and at 5 s, and uptime reads each deadline, not
    // the advance's target.
    EXPECT_EQ(seen, (std::vector<std::chrono::steady_clock::duration>{2s, 5s}));
    EXPECT_EQ(clock.uptime(), 10s);
}

namespace {

// woke is set only when the sleep has ended, by timeout or by stop.
QCoro::Task<> sleepThenNote(Clock& clock, std::shared_ptr<vexilo::platform::StopFlag> flag, bool& woke) {
    auto pause = clock.sleepUnlessStopped(std::chrono::seconds(10), std::move(flag));
    co_await std::move(pause);
    woke = true;
}

// Timed with steady_clock itself, independent of the clock under test.
QCoro::Task<> timeSleeps(Clock& clock, std::chrono::milliseconds duration, int times,
                         std::vector<std::chrono::steady_clock::duration>& slept) {
    for (int i = 0; i < times; ++i) {
        const auto start = std::chrono::steady_clock::now();
        co_await clock.sleep(duration);
        slept.push_back(std::chrono::steady_clock::now() - start);
    }
}

/// One application object for the whole program, made by whichever test needs it first.
void ensureApplication() {
    // Static because the application keeps references to argc and argv; it is never deleted, so it
    // lasts for the whole program.
    static int argc = 1;
    static char name[] = "vexilo-platform-test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        new QCoreApplication(argc, argv);
    }
}

}  // namespace

TEST(FakeClock, AStoppedFlagEndsItsSleepAtOnceAndLeavesNoSleeper) {
    FakeClock clock;
    auto flag = std::make_shared<vexilo::platform::StopFlag>();
    bool woke = false;
    auto sleeping = sleepThenNote(clock, flag, woke);
    EXPECT_EQ(clock.sleepers(), 1u);
    // stop resumes the sleeper within the call, so woke is already true on the next line.
    flag->stop();
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.sleepers(), 0u);
    clock.advance(20s);  // the deadline passes without a second wake

    bool again = false;
    // The flag is still stopped, so the new sleep returns without suspending.
    auto already = sleepThenNote(clock, flag, again);
    EXPECT_TRUE(again) << "a stopped flag does not sleep at all";
}

TEST(FakeClock, AFlagStoppedAfterItsClockIsGoneTouchesNothing) {
    auto flag = std::make_shared<vexilo::platform::StopFlag>();
    bool woke = false;
    // The task is kept outside the block so that only the clock is destroyed while the coroutine
    // still sleeps.
    std::optional<QCoro::Task<>> sleeping;
    {
#if __has_feature(address_sanitizer)
        // Nothing can wake a sleeper whose clock is gone, so its coroutine stays allocated for good.
        __lsan::ScopedDisabler sleeperKeptForGood;
#endif
        FakeClock clock;
        sleeping = sleepThenNote(clock, flag, woke);
        EXPECT_EQ(clock.sleepers(), 1u);
    }
    // Stopping now must neither resume the coroutine nor reach the destroyed clock.
    flag->stop();
    EXPECT_FALSE(woke);
    EXPECT_TRUE(flag->stopped());
}

TEST(SystemClock, AStoppedFlagEndsItsSleepAtTheNextTurnOfTheLoop) {
    ensureApplication();
    auto flag = std::make_shared<vexilo::platform::StopFlag>();
    bool woke = false;
    const auto started = std::chrono::steady_clock::now();
    auto sleeping = sleepThenNote(vexilo::platform::SystemClock::shared(), flag, woke);
    // Stops the flag 10 ms in, from the event loop that waitFor turns, while the 10 s sleep is
    // pending.
    QTimer::singleShot(10, [flag] { flag->stop(); });
    QCoro::waitFor(std::move(sleeping));
    EXPECT_TRUE(woke);
    // Far below the 10 s sleep, so the stop cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(SystemClock, SleepNeverEndsBeforeItsTime) {
    ensureApplication();
    std::vector<std::chrono::steady_clock::duration> slept;
    // Eight 60 ms sleeps, each timed alone, so a single early timer shows.
    QCoro::waitFor(timeSleeps(vexilo::platform::SystemClock::shared(), 60ms, 8, slept));
    ASSERT_EQ(slept.size(), 8U);
    for (const auto duration : slept) {
        EXPECT_GE(duration, 60ms);
    }
}

namespace {

/// Polls on `clock` with attempts that answer their number once it reaches `answerAt`, noting when each ran.
QCoro::Task<> pollNoting(Clock& clock, std::chrono::steady_clock::duration deadline, int answerAt,
                         std::vector<std::pair<int, std::chrono::steady_clock::duration>>& attempts,
                         std::optional<std::optional<int>>& result) {
    // Each attempt records its number and the fake uptime at which it ran, and answers only from
    // answerAt on.
    const auto attempt = [&](int number) -> QCoro::Task<std::optional<int>> {
        attempts.emplace_back(number, clock.uptime());
        co_return number >= answerAt ? std::optional<int>(number) : std::nullopt;
    };
    // Attempts, then pauses 1 s, until an attempt answers or the uptime has reached the deadline.
    auto polling = vexilo::platform::pollUntil(clock, deadline, 1s, attempt);
    result = co_await std::move(polling);
}

}  // namespace

TEST(PollUntil, AttemptsEveryStepUntilAnAnswerOrADeadlineThatAnAttemptFindsPassed) {
    using Seen = std::vector<std::pair<int, std::chrono::steady_clock::duration>>;
    struct Case {
        const char* name;
        std::chrono::steady_clock::duration deadline;
        int answerAt;
        Seen attempts;
        std::optional<int> answer;
    };
    // With a 2.5 s deadline, attempts run at 0, 1, 2 and 3 s, and after the one at 3 s the
    // deadline is behind, so polling ends unanswered; a 0 s deadline still allows the first
    // attempt.
    const Case cases[] = {
        {"answered before the deadline", 10s, 3, {{1, 0s}, {2, 1s}, {3, 2s}}, 3},
        {"answered by the attempt at the deadline", 2s, 3, {{1, 0s}, {2, 1s}, {3, 2s}}, 3},
        {"deadline passed", 2500ms, 9, {{1, 0s}, {2, 1s}, {3, 2s}, {4, 3s}}, std::nullopt},
        {"deadline already passed", 0s, 9, {{1, 0s}}, std::nullopt},
        {"limited by the attempts alone",
         vexilo::platform::kNoDeadline,
         5,
         {{1, 0s}, {2, 1s}, {3, 2s}, {4, 3s}, {5, 4s}},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Seen attempts;
        std::optional<std::optional<int>> result;
        auto polling = pollNoting(clock, c.deadline, c.answerAt, attempts, result);
        // 60 s covers every case; the case without a deadline ends only because attempt 5 answers.
        clock.advance(60s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.answer);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(clock.sleepers(), 0u) << "no pause after the last attempt";
    }
}
