/*
 * Tests TripleOptionTap by feeding it synthetic key events and collecting the times at which
 * handle returned true. down and up build flagsChanged events with and without the Option flag,
 * and key builds a plain keyDown. Each table case runs on a fresh detector, so no count carries
 * over between cases. A separate test checks that reset drops a gesture that is in progress.
 */
#include <gtest/gtest.h>

#include "app/whatsapp/overlay/TripleOptionTap.h"

using namespace vexilo::whatsapp;
using namespace vexilo::platform::desktop;

namespace {

// Holds handle's four arguments in the order handle takes them, so each event is passed straight
// through.
struct Event {
    KeyEventType type;
    std::int64_t code;
    std::uint64_t flags;
    double time;
};

// A press sets the Option flag together with any extra flags. The code defaults to the left Option
// key, and 61 is used for the right one.
Event down(double time, std::int64_t code = kLeftOptionKey, std::uint64_t others = 0) {
    return {KeyEventType::flagsChanged, code, kOptionFlag | others, time};
}
// A release keeps the same code but clears the Option flag, so only the extra flags remain.
Event up(double time, std::int64_t code = kLeftOptionKey, std::uint64_t others = 0) {
    return {KeyEventType::flagsChanged, code, others, time};
}
// A non-modifier key press carries code 0 and no flags. Between taps, it must break the count.
Event key(double time) {
    return {KeyEventType::keyDown, 0, 0, time};
}

/// The times at which the gesture completed.
std::vector<double> completions(const std::vector<Event>& events) {
    // A new detector for each call keeps every case independent of the cases before it.
    TripleOptionTap tap;
    std::vector<double> done;
    for (const auto& event : events) {
        if (tap.handle(event.type, event.code, event.flags, event.time))
            done.push_back(event.time);
    }
    return done;
}

TEST(TripleOptionTap, GestureCases) {
    using Times = std::vector<double>;
    struct Case {
        const char* name;
        std::vector<Event> events;
        Times completed;
    };
    const std::vector<Case> cases{
        {"three taps", {down(0), up(0.1), down(0.3), up(0.4), down(0.8), up(1.1)}, Times{1.1}},
        {"right Option",
         {down(0, 61), up(0.1, 61), down(0.2, 61), up(0.3, 61), down(0.4, 61), up(0.5, 61)},
         Times{0.5}},
        {"third tap 1.2 s after the first",
         {down(-0.1), up(0), down(0.3), up(0.4), down(1.1), up(1.2)},
         Times{1.2}},
        {"third tap after 1.2 s starts again",
         {down(-0.1), up(0), down(0.3), up(0.4), down(1.15), up(1.25)},
         Times{}},
        {"a fourth tap starts a new count",
         {down(0), up(0.1), down(0.2), up(0.3), down(0.4), up(0.5), down(0.6), up(0.7)},
         Times{0.5}},
        {"held 0.4 s counts", {down(0), up(0.4), down(0.5), up(0.6), down(0.7), up(0.8)}, Times{0.8}},
        {"held 0.5 s resets", {down(0), up(0.1), down(0.2), up(0.7), down(0.8), up(0.9)}, Times{}},
        {"key between taps", {down(0), up(0.1), key(0.15), down(0.2), up(0.3), down(0.4), up(0.5)}, Times{}},
        {"with Shift", {down(0), up(0.1), down(0.2, 58, kShiftFlag), up(0.3), down(0.4), up(0.5)}, Times{}},
        {"with Control",
         {down(0), up(0.1), down(0.2), up(0.3, 58, kControlFlag), down(0.4), up(0.5)},
         Times{}},
        {"with Command",
         {down(0), up(0.1), down(0.2, 58, kCommandFlag), up(0.3), down(0.4), up(0.5)},
         Times{}},
        {"with Fn", {down(0), up(0.1), down(0.2, 58, kFunctionFlag), up(0.3), down(0.4), up(0.5)}, Times{}},
        {"left pressed, right released",
         {down(0), up(0.1), down(0.2), up(0.3, 61), down(0.4), up(0.5)},
         Times{}},
        {"two Options down",
         {down(0), up(0.1), down(0.2), down(0.25, 61), up(0.3), down(0.4), up(0.5)},
         Times{}},
        {"release before press time", {down(0), up(0.1), down(0.2), up(0.1), down(0.4), up(0.5)}, Times{}},
        {"other modifier key",
         {down(0),
          up(0.1),
          {KeyEventType::flagsChanged, 56, kShiftFlag, 0.15},
          down(0.2),
          up(0.3),
          down(0.4),
          up(0.5)},
         Times{}},
        {"key-ups change nothing",
         {down(0), up(0.1), {KeyEventType::keyUp, 0, 0, 0.15}, down(0.2), up(0.3), down(0.4), up(0.5)},
         Times{0.5}},
    };
    // The case name is streamed into the failure message, so a broken row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(completions(c.events), c.completed) << c.name;
}

TEST(TripleOptionTap, ResetForgetsTaps) {
    TripleOptionTap tap;
    for (const auto& event : {down(0), up(0.1), down(0.2), up(0.3), down(0.4)}) {
        EXPECT_FALSE(tap.handle(event.type, event.code, event.flags, event.time));
    }
    // Without this reset, the release at 0.5 would be the third release within the window and
    // would complete the gesture, as the "right Option" case shows.
    tap.reset();
    EXPECT_FALSE(tap.handle(KeyEventType::flagsChanged, kLeftOptionKey, 0, 0.5));
}

}  // namespace
