#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <future>

#include "MainLoop.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay/EnterKeyHook.h"
#include "platform/desktop/FakeKeyEventSource.h"

using namespace vexilo::whatsapp;
using namespace vexilo::platform::desktop;
using namespace std::chrono_literals;
using vexilo::whatsapp::testing::runMainLoopUntil;

namespace {

KeyEvent keyDown(std::int64_t code, std::uint64_t flags = 0, bool repeat = false) {
    return {KeyEventType::keyDown, code, flags, repeat, 1.0};
}
KeyEvent keyUp(std::int64_t code) {
    return {KeyEventType::keyUp, code, 0, false, 1.0};
}
KeyEvent optionChange(bool pressed, double time) {
    return {KeyEventType::flagsChanged, kLeftOptionKey, pressed ? kOptionFlag : 0, false, time};
}

/// A hook over the fake source; the providers count their calls and take the key when `take` says so.
class EnterKeyHookTest : public ::testing::Test {
  protected:
    explicit EnterKeyHookTest(std::chrono::milliseconds deadline = 10s) {
        vexilo::testing::widgetApplication();
        auto source = std::make_unique<FakeKeyEventSource>();
        source_ = source.get();
        hook_ = std::make_unique<EnterKeyHook>(std::move(source), deadline);
        hook_->capture = [this] { return provide(captureAsked_); };
        hook_->cancel = [this] { return provide(cancelAsked_); };
        hook_->didChange = [this] { ++changes_; };
        hook_->didType = [this] { ++typed_; };
        hook_->didTripleOption = [this] { ++tripleOptions_; };
        EXPECT_TRUE(hook_->start());
    }

    /// Hands the event to the hook on the source's thread while the main thread runs; whether it was taken.
    bool press(const KeyEvent& event) {
        auto answer = source_->deliver(event);
        EXPECT_TRUE(runMainLoopUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        const bool taken = answer.get();
        QCoreApplication::processEvents();
        return taken;
    }

    EnterKeyHook::KeyAction provide(int& asked) {
        ++asked;
        EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
        if (!take_)
            return {};
        return [this] { ++actions_; };
    }

    FakeKeyEventSource* source_ = nullptr;
    std::unique_ptr<EnterKeyHook> hook_;
    bool take_ = true;
    int captureAsked_ = 0;
    int cancelAsked_ = 0;
    int actions_ = 0;
    int changes_ = 0;
    int typed_ = 0;
    int tripleOptions_ = 0;
};

TEST_F(EnterKeyHookTest, ModifiedOrRepeatedSendKeysPassUnaskedAndCapsLockDoesNotMatter) {
    constexpr std::uint64_t kCapsLockFlag = 0x10000;
    struct Case {
        const char* name;
        KeyEvent event;
        bool asked;
    };
    for (const auto& [name, event, asked] : std::vector<Case>{
             {"Shift+Return", keyDown(kReturnKey, kShiftFlag), false},
             {"Control+Return", keyDown(kReturnKey, kControlFlag), false},
             {"Option+Return", keyDown(kReturnKey, kOptionFlag), false},
             {"Command+Return", keyDown(kKeypadEnterKey, kCommandFlag), false},
             {"Shift+Escape", keyDown(kEscapeKey, kShiftFlag), false},
             {"repeated Return", keyDown(kReturnKey, 0, true), false},
             {"repeated Escape", keyDown(kEscapeKey, 0, true), false},
             {"another key", keyDown(kOtherKey), false},
             {"Caps Lock+Return", keyDown(kReturnKey, kCapsLockFlag), true},
         }) {
        SCOPED_TRACE(name);
        take_ = false;
        captureAsked_ = cancelAsked_ = 0;
        EXPECT_FALSE(press(event));
        EXPECT_EQ(captureAsked_ + cancelAsked_, asked ? 1 : 0);
    }
}

TEST_F(EnterKeyHookTest, ATakenKeyIsSwallowedWithItsRepeatsAndReleaseAndTheNextIsAskedAgain) {
    for (const auto code : {kReturnKey, kKeypadEnterKey, kEscapeKey}) {
        SCOPED_TRACE(code);
        const int asked = captureAsked_ + cancelAsked_;
        const int count = hook_->capturedCount();
        const int changes = changes_;
        EXPECT_TRUE(press(keyDown(code)));
        EXPECT_EQ(captureAsked_ + cancelAsked_, asked + 1);
        EXPECT_TRUE(press(keyDown(code, 0, true)));
        EXPECT_TRUE(press(keyDown(code, 0, true)));
        EXPECT_TRUE(press(keyUp(code)));
        EXPECT_EQ(captureAsked_ + cancelAsked_, asked + 1) << "repeats are not asked";
        EXPECT_EQ(hook_->capturedCount(), code == kEscapeKey ? count : count + 1);
        EXPECT_EQ(changes_, changes + 1);
        EXPECT_TRUE(press(keyDown(code)));
        EXPECT_EQ(captureAsked_ + cancelAsked_, asked + 2);
        EXPECT_TRUE(press(keyUp(code)));
    }
    EXPECT_EQ(cancelAsked_, 2);
    EXPECT_EQ(actions_, 6);
    EXPECT_FALSE(press(keyUp(kReturnKey))) << "a release whose press was not taken";
}

TEST_F(EnterKeyHookTest, AKeyWithoutActionPassesAndCountsNothing) {
    take_ = false;
    EXPECT_FALSE(press(keyDown(kReturnKey)));
    EXPECT_FALSE(press(keyUp(kReturnKey)));
    EXPECT_EQ(captureAsked_, 1);
    EXPECT_EQ(hook_->capturedCount(), 0);
    EXPECT_EQ(changes_, 0);
    hook_->capture = nullptr;
    EXPECT_FALSE(press(keyDown(kReturnKey))) << "no provider";
}

TEST_F(EnterKeyHookTest, TypingNoticesWaitOneAtATime) {
    std::vector<std::future<bool>> answers;
    for (int index = 0; index < 5; ++index)
        answers.push_back(source_->deliver(keyDown(kOtherKey)));
    for (auto& answer : answers)
        EXPECT_FALSE(answer.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(typed_, 1);
    press(keyDown(kOtherKey));
    EXPECT_EQ(typed_, 2);
    press(keyUp(kOtherKey));
    press(keyDown(kReturnKey, kShiftFlag));
    EXPECT_EQ(typed_, 3) << "a key-up is no typing; any key-down is";
}

TEST_F(EnterKeyHookTest, ThreeOptionTapsAreTheGestureAndAnyKeyBetweenBreaksIt) {
    for (const double time : {1.0, 1.4}) {
        press(optionChange(true, time));
        press(optionChange(false, time + 0.1));
    }
    press(keyDown(kOtherKey));
    for (const double time : {2.0, 2.3, 2.6}) {
        press(optionChange(true, time));
        press(optionChange(false, time + 0.1));
    }
    EXPECT_EQ(tripleOptions_, 1);
}

TEST_F(EnterKeyHookTest, ASourceLostMidDecisionForgetsTakenKeysAndStartsAgain) {
    auto answer = source_->deliver(keyDown(kReturnKey));
    source_->loseConnection();  // while the question waits for the main thread
    ASSERT_TRUE(
        runMainLoopUntil([&] { return answer.wait_for(0s) == std::future_status::ready && changes_ == 2; }));
    EXPECT_TRUE(answer.get());
    EXPECT_FALSE(hook_->active());
    EXPECT_TRUE(hook_->start());
    EXPECT_TRUE(hook_->active());
    EXPECT_EQ(source_->starts(), 2);
    EXPECT_FALSE(press(keyUp(kReturnKey))) << "the release of a key taken before the loss goes through";
    EXPECT_TRUE(hook_->start()) << "a running source is kept";
    EXPECT_EQ(source_->starts(), 2);
}

TEST_F(EnterKeyHookTest, StopForgetsTakenKeysAndAFailedStartKeepsNothing) {
    EXPECT_TRUE(press(keyDown(kReturnKey)));
    hook_->stop();
    EXPECT_FALSE(hook_->active());
    source_->startSucceeds = false;
    EXPECT_FALSE(hook_->start());
    EXPECT_FALSE(hook_->active());
    source_->startSucceeds = true;
    ASSERT_TRUE(hook_->start());
    EXPECT_FALSE(press(keyUp(kReturnKey)));
    hook_->setCapturedCount(7);
    EXPECT_EQ(hook_->capturedCount(), 7);
}

/// A hook whose main thread answers too late.
class LateEnterKeyHookTest : public EnterKeyHookTest {
  protected:
    LateEnterKeyHookTest() : EnterKeyHookTest(20ms) {}
};

TEST_F(LateEnterKeyHookTest, AKeyTheMainThreadDidNotAnswerInTimePassesAndItsProviderNeverRuns) {
    EXPECT_FALSE(source_->deliver(keyDown(kReturnKey)).get()) << "the main thread ran no events meanwhile";
    EXPECT_FALSE(source_->deliver(keyDown(kKeypadEnterKey)).get())
        << "a question is still queued: passed unasked";
    EXPECT_FALSE(source_->deliver(keyDown(kEscapeKey)).get());
    QCoreApplication::processEvents();
    EXPECT_EQ(captureAsked_ + cancelAsked_, 0);
    EXPECT_EQ(actions_, 0);
    EXPECT_EQ(hook_->capturedCount(), 0);
    EXPECT_FALSE(press(keyUp(kReturnKey)));
}

}  // namespace
