#include <gtest/gtest.h>
#include <unistd.h>

#include "TemporaryFolder.h"
#include "platform/desktop/KeyTable.h"
#include "platform/desktop/X11KeyPoster.h"
#include "platform/desktop/tests/X11TestWindows.h"

using namespace vexilo::platform::desktop;
using vexilo::platform::desktop::testing::TestWindows;

namespace {

constexpr std::uint32_t kReturnKeysym = 0xff0d;
constexpr std::uint32_t kShiftKeysym = 0xffe1;
constexpr std::uint32_t kControlKeysym = 0xffe3;
constexpr std::uint32_t kMarkerKeysym = 'a';
constexpr std::uint16_t kShiftMask = 1;
constexpr std::uint16_t kControlMask = 4;

TEST(X11KeyPoster, PostsTheKeyWithItsModifiersIntoTheFocusedWindowOfThePid) {
    TestWindows made;
    const auto window = made.add(0, 0, 200, 100, {});
    made.focusWithKeys(window);
    const auto returnKey = made.keycodeOf(kReturnKeysym);
    const auto shift = made.keycodeOf(kShiftKeysym);
    const auto control = made.keycodeOf(kControlKeysym);
    ASSERT_NE(returnKey, 0);

    X11KeyPoster poster;
    ASSERT_TRUE(poster.post(getpid(), kReturnKeysym, kShiftFlag | kControlFlag));
    using Event = TestWindows::KeyEvent;
    EXPECT_EQ(made.keyEvents(6), (std::vector<Event>{
                                     {true, shift, 0},
                                     {true, control, kShiftMask},
                                     {true, returnKey, kShiftMask | kControlMask},
                                     {false, returnKey, kShiftMask | kControlMask},
                                     {false, control, kShiftMask | kControlMask},
                                     {false, shift, kShiftMask},
                                 }));

    ASSERT_TRUE(poster.post(getpid(), kReturnKeysym, 0));
    EXPECT_EQ(made.keyEvents(2), (std::vector<Event>{{true, returnKey, 0}, {false, returnKey, 0}}));
}

TEST(X11KeyPoster, PostsNothingWhenTheFocusedWindowIsAnotherProcesssOrNoKeyProducesTheKeysym) {
    TestWindows made;
    const auto window = made.add(0, 0, 200, 100, {});
    made.focusWithKeys(window);
    X11KeyPoster poster;
    EXPECT_FALSE(poster.post(getpid() + 1, kReturnKeysym, 0));
    EXPECT_FALSE(poster.post(getpid(), 0x10fffff, 0)) << "a keysym outside every keyboard";

    TestWindows::Options withoutPid;
    withoutPid.withPid = false;
    made.focusWithKeys(made.add(0, 0, 200, 100, withoutPid));
    EXPECT_FALSE(poster.post(getpid(), kReturnKeysym, 0)) << "a focused window that names no process";

    made.focusWithKeys(window);
    ASSERT_TRUE(poster.post(getpid(), kMarkerKeysym, 0));
    const auto marker = made.keycodeOf(kMarkerKeysym);
    EXPECT_EQ(made.keyEvents(2), (std::vector<TestWindows::KeyEvent>{{true, marker, 0}, {false, marker, 0}}))
        << "only the marker posted after the refusals arrived";
}

TEST(KeyPoster, PostsNothingWithoutADisplay) {
    vexilo::testing::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    EXPECT_FALSE(X11KeyPoster().post(getpid(), kReturnKeysym, 0));
}

}  // namespace
