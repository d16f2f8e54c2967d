#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "platform/desktop/X11KeyEventSource.h"
#include "platform/desktop/tests/X11TestWindows.h"

using namespace vexilo::platform::desktop;
using vexilo::platform::desktop::testing::TestWindows;

namespace {

/// The events the source handed over, answered with `take`.
class Recorder {
  public:
    explicit Recorder(bool take) : take_(take) {}
    KeyEventSource::Handler handler() {
        return [this](const KeyEvent& event) {
            std::lock_guard guard(lock_);
            events_.push_back(event);
            return take_;
        };
    }
    std::vector<KeyEvent> events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    /// Waits until `count` events were handed over, at most 10 s.
    void await(std::size_t count) {
        static_cast<void>(vexilo::testing::waitUntil([&] { return events().size() >= count; },
                                                     std::chrono::seconds(10), vexilo::testing::kNoPump));
    }
    /// The events as (type, code, flags, repeat), for comparing.
    std::vector<std::tuple<KeyEventType, std::int64_t, std::uint64_t, bool>> summary() {
        std::vector<std::tuple<KeyEventType, std::int64_t, std::uint64_t, bool>> rows;
        for (const auto& event : events())
            rows.emplace_back(event.type, event.code, event.flags, event.repeat);
        return rows;
    }

  private:
    bool take_;
    std::mutex lock_;
    std::vector<KeyEvent> events_;
};

void type(const std::string& keys) {
    ASSERT_EQ(std::system(("xdotool " + keys).c_str()), 0) << keys;
}

using Row = std::tuple<KeyEventType, std::int64_t, std::uint64_t, bool>;
constexpr auto kDown = KeyEventType::keyDown;
constexpr auto kUp = KeyEventType::keyUp;
constexpr auto kFlags = KeyEventType::flagsChanged;

TEST(X11KeyEventSource, TakenKeysNeverReachTheFocusedWindowAndPassedOnesArriveWhole) {
    TestWindows made;
    made.focusWithKeys(made.add(0, 0, 200, 100, {}));
    const auto marker = made.keycodeOf('a');
    struct Key {
        const char* name;
        std::uint32_t keysym;
        std::int64_t code;
    };
    for (const auto& [name, keysym, code] :
         {Key{"Return", 0xff0d, kReturnKey}, Key{"KP_Enter", 0xff8d, kKeypadEnterKey},
          Key{"Escape", 0xff1b, kEscapeKey}}) {
        SCOPED_TRACE(name);
        const auto key = made.keycodeOf(keysym);
        for (const bool take : {true, false}) {
            Recorder recorder(take);
            X11KeyEventSource source;
            ASSERT_TRUE(source.start(recorder.handler(), {}));
            ASSERT_TRUE(source.running());
            type(std::string("key ") + name + " a");
            using Event = TestWindows::KeyEvent;
            const std::vector<Event> typed{{true, marker, 0}, {false, marker, 0}};
            if (take) {
                EXPECT_EQ(made.keyEvents(2), typed) << "only the marker arrived";
            } else {
                EXPECT_EQ(made.keyEvents(4),
                          (std::vector<Event>{{true, key, 0}, {false, key, 0}, typed[0], typed[1]}));
            }
            recorder.await(4);
            EXPECT_EQ(recorder.summary(), (std::vector<Row>{{kDown, code, 0, false},
                                                            {kUp, code, 0, false},
                                                            {kDown, kOtherKey, 0, false},
                                                            {kUp, kOtherKey, 0, false}}));
        }
    }
}

TEST(X11KeyEventSource, CapsLockAndNumLockDoNotKeepTheKeysFromBeingTaken) {
    TestWindows made;
    made.focusWithKeys(made.add(0, 0, 200, 100, {}));
    type("key Num_Lock Caps_Lock");
    ASSERT_EQ(made.keyEvents(4).size(), 4u);
    Recorder recorder(true);
    X11KeyEventSource source;
    ASSERT_TRUE(source.start(recorder.handler(), {}));
    type("key Return KP_Enter Escape a");
    const auto arrived = made.keyEvents(2);
    type("key Num_Lock Caps_Lock");  // as it was, for the tests after this one
    ASSERT_EQ(arrived.size(), 2u) << "only the marker";
    EXPECT_EQ(arrived.front().key, made.keycodeOf('a'));
    recorder.await(8);
    EXPECT_EQ(recorder.summary().front(), (Row{kDown, kReturnKey, 0, false})) << "the locks are no flags";
}

TEST(X11KeyEventSource, ModifiedKeysAreWatchedNotHeldAndModifiersAreFlagChanges) {
    TestWindows made;
    made.focusWithKeys(made.add(0, 0, 200, 100, {}));
    Recorder recorder(true);
    X11KeyEventSource source;
    ASSERT_TRUE(source.start(recorder.handler(), {}));
    type("key shift+Return alt+a");
    EXPECT_EQ(made.keyEvents(8).size(), 8u) << "Shift+Return and Alt+a reach the window though answered true";
    recorder.await(8);
    // xdotool lets go of a chord's modifier before its key.
    EXPECT_EQ(recorder.summary(), (std::vector<Row>{
                                      {kFlags, kOtherKey, kShiftFlag, false},
                                      {kDown, kReturnKey, kShiftFlag, false},
                                      {kFlags, kOtherKey, 0, false},
                                      {kUp, kReturnKey, 0, false},
                                      {kFlags, kLeftOptionKey, kOptionFlag, false},
                                      {kDown, kOtherKey, kOptionFlag, false},
                                      {kFlags, kLeftOptionKey, 0, false},
                                      {kUp, kOtherKey, 0, false},
                                  }));
    const auto events = recorder.events();
    EXPECT_GT(events.back().time, 0);
    EXPECT_GE(events.back().time, events.front().time);
}

TEST(X11KeyEventSource, RepeatsOfATakenKeyAreHeldUntilItsRelease) {
    TestWindows made;
    made.focusWithKeys(made.add(0, 0, 200, 100, {}));
    Recorder recorder(true);
    X11KeyEventSource source;
    ASSERT_TRUE(source.start(recorder.handler(), {}));
    // Held past the server's repeat delay (660 ms), the key repeats.
    type("keydown Return sleep 0.8 keyup Return key a");
    EXPECT_EQ(made.keyEvents(2).size(), 2u) << "only the a";
    const auto done = Row{kUp, kOtherKey, 0, false};
    static_cast<void>(vexilo::testing::waitUntil(
        [&] { return !recorder.summary().empty() && recorder.summary().back() == done; },
        std::chrono::seconds(10), vexilo::testing::kNoPump));
    const auto events = recorder.summary();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), (Row{kDown, kReturnKey, 0, false}));
    for (std::size_t index = 1; index + 3 < events.size(); ++index)
        EXPECT_EQ(events[index], (Row{kDown, kReturnKey, 0, true}));
    EXPECT_EQ(std::vector<Row>(events.end() - 3, events.end()),
              (std::vector<Row>{
                  {kUp, kReturnKey, 0, false}, {kDown, kOtherKey, 0, false}, {kUp, kOtherKey, 0, false}}));
}

TEST(X11KeyEventSource, DoesNotStartWhileAnotherClientGrabsTheKey) {
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    TestWindows made;
    xcb_grab_key(other, 1, root, 0, made.keycodeOf(0xff1b), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    Recorder recorder(true);
    X11KeyEventSource source;
    EXPECT_FALSE(source.start(recorder.handler(), {}));
    EXPECT_FALSE(source.running());
    xcb_disconnect(other);
    EXPECT_TRUE(source.start(recorder.handler(), {})) << "once the other client let go";
}

TEST(KeyEventSource, DoesNotStartWithoutADisplay) {
    vexilo::testing::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    X11KeyEventSource source;
    EXPECT_FALSE(source.start([](const KeyEvent&) { return false; }, {}));
    EXPECT_FALSE(source.running());
}

}  // namespace
