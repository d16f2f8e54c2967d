/*
 * Decides, on the key source's thread, which key events to keep from the focused application.
 * Every event first feeds the triple-Option counter and modifier changes always pass. A release is
 * taken only when its press was, and only a plain Return, keypad Enter or Escape press is put to
 * the owner through decide(). keyLock_ guards swallowed_, optionTaps_ and the two pending flags,
 * which both threads touch. The owner's closures are read only on the main thread, through tell()
 * or queued lambdas.
 */
#include "app/whatsapp/overlay/EnterKeyHook.h"

#include <QThread>
#include <semaphore>

namespace vexilo::whatsapp {

using platform::desktop::kEscapeKey;
using platform::desktop::KeyEvent;
using platform::desktop::KeyEventSource;
using platform::desktop::KeyEventType;
using platform::desktop::kKeypadEnterKey;
using platform::desktop::kReturnKey;
using platform::desktop::kSendKeyModifierMask;

// True for kReturnKey or kKeypadEnterKey when the press is not a repeat and no
// kSendKeyModifierMask bit is set. For example, Return with Shift held fails the mask test and
// passes through untouched.
bool plainSendKey(std::int64_t code, std::uint64_t flags, bool repeatEvent) {
    return (code == kReturnKey || code == kKeypadEnterKey) && !repeatEvent &&
           (flags & kSendKeyModifierMask) == 0;
}

/// One question to the main thread. Whichever side takes the lock first after the deadline decides: the
/// main thread's answer counts only while the key source still waits.
struct EnterKeyHook::Decision {
    // Guards expired and action. The main thread's check and write, and the key thread's final
    // read, all happen under it, so an answer is either taken whole or dropped.
    std::mutex lock;
    // Released by the main thread once action is set; the key thread waits on it for at most
    // deadline_.
    std::binary_semaphore ready{0};
    // Set by the key thread once it stops waiting; any answer arriving after that is ignored.
    bool expired = false;
    KeyAction action;
};

// mainThread_ takes the constructing thread as its affinity, which onMainThread() compares
// against; every queued lambda targets it.
EnterKeyHook::EnterKeyHook(std::unique_ptr<KeyEventSource> source, std::chrono::milliseconds deadline)
    : source_(std::move(source)), deadline_(deadline), mainThread_(std::make_unique<QObject>()) {}

EnterKeyHook::~EnterKeyHook() {
    stop();
}

bool EnterKeyHook::start() {
    // A source that is already running is kept, so its handlers and the taken keys survive a
    // repeated start.
    if (source_->running())
        return true;
    // A source that ended on its own is stopped again and the taken keys are forgotten before a
    // fresh start, so no stale code swallows a later release.
    stop();
    return source_->start([this](const KeyEvent& event) { return handle(event); }, [this] { sourceLost(); });
}

void EnterKeyHook::stop() {
    source_->stop();
    forgetKeys();
}

bool EnterKeyHook::active() const {
    return source_->running();
}

void EnterKeyHook::forgetKeys() {
    std::lock_guard guard(keyLock_);
    swallowed_.clear();
    optionTaps_.reset();
}

void EnterKeyHook::sourceLost() {
    // Keys taken before are forgotten, so their releases go through.
    forgetKeys();
    tell(&EnterKeyHook::didChange);
}

bool EnterKeyHook::handle(const KeyEvent& event) {
    bool tripleOption = false;
    {
        std::lock_guard guard(keyLock_);
        // Every event, flagsChanged included, feeds the counter. The notice is sent after the lock
        // is released, so the owner's closure never runs while keyLock_ is held.
        tripleOption = optionTaps_.handle(event.type, event.code, event.flags, event.time);
    }
    if (tripleOption)
        tell(&EnterKeyHook::didTripleOption);
    if (event.type == KeyEventType::flagsChanged)
        return false;
    if (event.type == KeyEventType::keyUp) {
        std::lock_guard guard(keyLock_);
        // A release is taken exactly when its press was. Erasing the code also lets the next press
        // of that key start fresh.
        return swallowed_.erase(event.code) > 0;
    }
    {
        std::lock_guard guard(keyLock_);
        if (swallowed_.contains(event.code))
            return true;  // a repeat of a taken key
    }
    // Every other press reports typing, whether or not it is taken, because this runs before the
    // send and Escape tests.
    noticeTyping();
    const bool plain = !event.repeat && (event.flags & kSendKeyModifierMask) == 0;
    // Escape must be plain too; for example, Escape with Command held passes through.
    const bool escape = event.code == kEscapeKey && plain;
    const bool send = plainSendKey(event.code, event.flags, event.repeat);
    if (!escape && !send)
        return false;
    // Escape asks cancel and a send key asks capture. An empty answer, a missed deadline or a
    // question already pending lets the key through, and nothing is recorded.
    if (!decide(escape ? &EnterKeyHook::cancel : &EnterKeyHook::capture))
        return false;
    {
        std::lock_guard guard(keyLock_);
        // Recorded only after a yes, so the later repeats and the release of this key are taken as
        // well.
        swallowed_.insert(event.code);
    }
    // Only send keys count; a taken Escape leaves capturedCount_ unchanged.
    if (send)
        ++capturedCount_;
    tell(&EnterKeyHook::didChange);
    return true;
}

bool EnterKeyHook::decide(KeyProvider EnterKeyHook::*provider) {
    // On the main thread the provider is asked and its action runs at once, with no deadline.
    if (onMainThread()) {
        const KeyAction action = (this->*provider) ? (this->*provider)() : KeyAction();
        if (!action)
            return false;
        action();
        return true;
    }
    {
        std::lock_guard guard(keyLock_);
        // A key that arrives while the previous question has not yet run on the main thread passes
        // rather than queueing behind it.
        if (decisionPending_)
            return false;
        decisionPending_ = true;
    }
    // Shared by both sides, because the key thread may return before the queued lambda runs.
    auto decision = std::make_shared<Decision>();
    QMetaObject::invokeMethod(
        mainThread_.get(),
        [this, decision, provider] {
            bool expired = false;
            {
                std::lock_guard guard(decision->lock);
                expired = decision->expired;
            }
            if (!expired) {
                // The provider runs outside decision->lock, so a slow provider only makes the
                // answer late, and the re-check below then drops it.
                KeyAction action = (this->*provider) ? (this->*provider)() : KeyAction();
                std::lock_guard guard(decision->lock);
                if (!decision->expired) {
                    decision->action = std::move(action);
                    decision->ready.release();
                }
            }
            // Cleared whenever the lambda runs, even for an expired question, so the next key can
            // ask.
            std::lock_guard guard(keyLock_);
            decisionPending_ = false;
        },
        Qt::QueuedConnection);
    (void)decision->ready.try_acquire_for(deadline_);
    KeyAction action;
    {
        std::lock_guard guard(decision->lock);
        decision->expired = true;
        action = std::move(decision->action);
    }
    if (!action)
        return false;
    // The action itself runs later on the main thread; the key is taken now, whenever the action
    // runs.
    QMetaObject::invokeMethod(mainThread_.get(), std::move(action), Qt::QueuedConnection);
    return true;
}

void EnterKeyHook::tell(std::function<void()> EnterKeyHook::*closure) {
    // The closure is read on the main thread, where the owner sets it.
    auto call = [this, closure] {
        if (this->*closure)
            (this->*closure)();
    };
    if (onMainThread()) {
        call();
    } else {
        QMetaObject::invokeMethod(mainThread_.get(), std::move(call), Qt::QueuedConnection);
    }
}

void EnterKeyHook::noticeTyping() {
    {
        std::lock_guard guard(keyLock_);
        // At most one typing notice waits in the queue; presses made before it runs are folded
        // into it.
        if (typingPending_)
            return;
        typingPending_ = true;
    }
    QMetaObject::invokeMethod(
        mainThread_.get(),
        [this] {
            {
                std::lock_guard guard(keyLock_);
                // Cleared before didType is called, so a press made during the call queues a new
                // notice.
                typingPending_ = false;
            }
            if (didType)
                didType();
        },
        Qt::QueuedConnection);
}

bool EnterKeyHook::onMainThread() const {
    return QThread::currentThread() == mainThread_->thread();
}

}  // namespace vexilo::whatsapp
