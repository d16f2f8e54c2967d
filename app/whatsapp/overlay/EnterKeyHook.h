/// \file
/// Takes Return, keypad Enter and Escape away from WhatsApp when the overlay acts on them, and gives every
/// other key back untouched: each plain press is put to the main thread, which has a deadline to answer.
/// Also reports typing, whatever application has the keyboard, and the triple-Option gesture.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "app/whatsapp/overlay/OverlayControllerParts.h"
#include "app/whatsapp/overlay/TripleOptionTap.h"
#include "platform/desktop/KeyEventSource.h"

namespace vexilo::whatsapp {

/// Return or keypad Enter, not repeated, without Shift, Control, Option or Command: the key that sends.
bool plainSendKey(std::int64_t code, std::uint64_t flags, bool repeatEvent);

/// Made, used and destroyed on the main thread; its key handling runs on the key source's thread.
class EnterKeyHook final : public OverlayKeyHook {
  public:
    using KeyAction = std::function<void()>;
    /// Asked on the main thread whether to take a key: an action to run (the key is taken) or an empty one.
    using KeyProvider = std::function<KeyAction()>;
    static constexpr std::chrono::milliseconds kDefaultDeadline{8};

    explicit EnterKeyHook(std::unique_ptr<platform::desktop::KeyEventSource> source,
                          std::chrono::milliseconds deadline = kDefaultDeadline);
    ~EnterKeyHook() override;
    EnterKeyHook(const EnterKeyHook&) = delete;
    EnterKeyHook& operator=(const EnterKeyHook&) = delete;

    /// The owner's closures, set and called on the main thread.
    KeyProvider capture;              // a plain Return or keypad Enter
    KeyProvider cancel;               // a plain Escape
    std::function<void()> didChange;  // a key was taken, or the system ended the key source
    std::function<void()> didType;
    std::function<void()> didTripleOption;

    /// Whether the key source runs afterwards; a running one is kept.
    bool start() override;
    void stop() override;
    bool active() const;
    /// Return and keypad Enter presses taken since creation.
    int capturedCount() const override { return capturedCount_.load(); }

    bool isActive() const override { return active(); }
    void setCapture(Provider provider) override { capture = std::move(provider); }
    void setCancel(Provider provider) override { cancel = std::move(provider); }
    void setDidChange(std::function<void()> callback) override { didChange = std::move(callback); }
    void setDidType(std::function<void()> callback) override { didType = std::move(callback); }
    void setDidTripleOption(std::function<void()> callback) override {
        didTripleOption = std::move(callback);
    }
    void setCapturedCount(int count) { capturedCount_.store(count); }

  private:
    struct Decision;
    bool handle(const platform::desktop::KeyEvent& event);
    void sourceLost();
    bool decide(KeyProvider EnterKeyHook::*provider);
    void tell(std::function<void()> EnterKeyHook::*closure);
    void noticeTyping();
    void forgetKeys();
    bool onMainThread() const;

    std::unique_ptr<platform::desktop::KeyEventSource> source_;
    const std::chrono::milliseconds deadline_;
    /// Queued main-thread work runs only while the hook exists.
    std::unique_ptr<QObject> mainThread_;
    std::mutex keyLock_;
    std::set<std::int64_t> swallowed_;
    TripleOptionTap optionTaps_;
    bool decisionPending_ = false;
    bool typingPending_ = false;
    // Counted on the key source's thread, read by the status file on the main thread.
    std::atomic<int> capturedCount_{0};
};

}  // namespace vexilo::whatsapp
