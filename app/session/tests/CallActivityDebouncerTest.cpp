// The debouncer's rules as one table of reading sequences and the changes they confirm.
#include <gtest/gtest.h>

#include "app/session/CallActivityDebouncer.h"

using vexilo::session::CallActivityDebouncer;

namespace {

// An absent value stands for a missing reading; `at` is in seconds.
struct Reading {
    std::optional<bool> value;
    double at;
};

/// The times at which a change was confirmed, with the state confirmed.
std::vector<std::pair<double, bool>> confirmations(const std::vector<Reading>& readings) {
    // A fresh debouncer per sequence, so cases share no state.
    CallActivityDebouncer debouncer;
    std::vector<std::pair<double, bool>> confirmed;
    for (const Reading& reading : readings) {
        // update returns a value only when a change is confirmed.
        if (const auto change = debouncer.update(reading.value, reading.at)) {
            confirmed.emplace_back(reading.at, *change);
        }
    }
    return confirmed;
}

/// `first` at t = 0, then `then` every half second up to `until`.
std::vector<Reading> steadyAfter(bool first, std::optional<bool> then, double until) {
    std::vector<Reading> readings{{first, 0}};
    // Steps of 0.5 add exactly in binary, so `until` = 6 yields readings at 0.5 through 6.
    for (double at = 0.5; at <= until; at += 0.5) {
        readings.push_back({then, at});
    }
    return readings;
}

}  // namespace

TEST(CallActivityDebouncer, ConfirmsAChangeOnlyOnceItHasLastedTheInterval) {
    struct Case {
        const char* situation;
        std::vector<Reading> readings;
        std::vector<std::pair<double, bool>> confirmed;
    };
    std::vector<Reading> alternating;
    // Odd steps are true, so the state flips every 0.5 s and no value ever lasts the interval.
    for (int step = 0; step < 20; ++step) {
        alternating.push_back({step % 2 == 1, step * 0.5});
    }
    // In the first row the change begins at 0.5 and is confirmed at 3.5, a 3-second wait; the
    // "exactly" row (1 to 4) confirms at the boundary. In "none restarts", the wait starts again
    // at 2 and confirms at 5; in the clock row it starts again at 4 and confirms at 7.
    const std::vector<Case> cases = {
        {"false, then true every 0.5 s", steadyAfter(false, true, 6), {{3.5, true}}},
        {"true, then false every 0.5 s", steadyAfter(true, false, 6), {{3.5, false}}},
        {"alternating never confirms", alternating, {}},
        {"the first reading only sets the baseline", {{true, 0}, {true, 10}}, {}},
        {"only none never confirms", steadyAfter(false, std::nullopt, 10), {}},
        {"none restarts the wait",
         {{false, 0}, {true, 0.5}, {true, 1}, {std::nullopt, 1.5}, {true, 2}, {true, 4.5}, {true, 5}},
         {{5, true}}},
        {"a reading back to the state restarts the wait",
         {{false, 0}, {true, 0.5}, {false, 2}, {true, 2.5}, {true, 5}, {true, 5.5}},
         {{5.5, true}}},
        {"a clock that went back restarts the wait from there",
         {{false, 0}, {true, 10}, {true, 4}, {true, 6.5}, {true, 7}},
         {{7, true}}},
        {"exactly the interval confirms", {{false, 0}, {true, 1}, {true, 4}}, {{4, true}}},
        {"each change is confirmed once",
         {{false, 0}, {true, 1}, {true, 4}, {true, 5}, {false, 6}, {false, 9}, {false, 10}},
         {{4, true}, {9, false}}},
    };
    // The whole list of confirmations is compared, so an extra or late confirmation fails the row.
    for (const Case& row : cases) {
        EXPECT_EQ(confirmations(row.readings), row.confirmed) << row.situation;
    }
}

TEST(CallActivityDebouncer, TakesItsInterval) {
    // With a 1-second interval, the change seen at 0.5 is confirmed by the reading at 1.5.
    CallActivityDebouncer debouncer(1.0);
    EXPECT_FALSE(debouncer.update(false, 0));
    EXPECT_FALSE(debouncer.update(true, 0.5));
    EXPECT_EQ(debouncer.update(true, 1.5), std::optional<bool>(true));
}
