/*
 * Stages an audio file as a WhatsApp attachment in a fixed order: checks, focus, clipboard write,
 * Ctrl+V, then a deferred restore. All checks run before the clipboard is touched, so early
 * failures leave it as it was. After the write, a failure restores at once, and success schedules
 * the restore one second later. The change count read right after the write serves as the token:
 * the saved contents go back only if nothing has written to the clipboard since.
 */
#include "app/whatsapp/voice/WhatsAppVoiceAttachment.h"

#include <unistd.h>

#include <filesystem>

#include "platform/desktop/KeyTable.h"

namespace vexilo::whatsapp {

using platform::clipboard::Clipboard;
using platform::clipboard::ClipboardContents;

namespace {

const char* const kChatChanged = "聊天或草稿已变化，未放入音频。";
const char* const kFocusFailed = "无法聚焦 WhatsApp 输入框，未放入音频。";
const char* const kWriteFailed = "无法准备译音附件。";
const char* const kPasteFailed = "无法打开音频预览。";

/// The X11 keysym of the V key; the paste is Ctrl+V on Linux where the Mac's is Command-V.
constexpr std::uint32_t kVKeysym = 0x0076;
// The restore waits this long after the paste is posted, leaving the clipboard holding the file
// meanwhile.
constexpr std::chrono::milliseconds kRestoreDelay(1000);

Unexpected<OverlayFailure> failure(const char* message) {
    return Unexpected(OverlayFailure(message, std::nullopt));
}

/// Puts `saved` back unless the clipboard changed since our write, counted `written`.
void restoreUnlessChanged(Clipboard& clipboard, const ClipboardContents& saved, std::uint64_t written) {
    // A different count means something else wrote the clipboard after us; those newer contents
    // are kept.
    if (clipboard.changeCount() != written)
        return;
    clipboard.restore(saved);
}

// `saved` is taken by value, so the coroutine holds its own copy across the suspension.
QCoro::Task<> restoreLater(Clipboard& clipboard, platform::Clock& clock, ClipboardContents saved,
                           std::uint64_t written) {
    co_await clock.sleep(kRestoreDelay);
    restoreUnlessChanged(clipboard, saved, written);
}

}  // namespace

Expected<void, OverlayFailure> WhatsAppVoiceAttachment::stage(const std::string& path,
                                                              const WhatsAppContext& context,
                                                              const VoiceAttachmentDesktop& desktop) {
    auto& access = desktop.access;
    // A non-empty draft and an unreadable file are both reported with the chat-changed text.
    if (!access.emptyComposer(context) || ::access(path.c_str(), R_OK) != 0)
        return failure(kChatChanged);
    const auto frontmost = access.desktop().workspace.frontmostApplication();
    // No frontmost application, or one other than WhatsApp, fails before anything is focused.
    if (!frontmost || frontmost->bundle != WhatsAppAccess::kBundleID)
        return failure(kChatChanged);
    if (!access.desktop().tree.setFocus(context.editor))
        return failure(kFocusFailed);

    auto& clipboard = desktop.clipboard;
    ClipboardContents saved = clipboard.save();
    std::error_code ignored;
    const bool written = clipboard.writeFileUrl(std::filesystem::absolute(path, ignored).string());
    // The count is read even when the write failed, so the immediate restore compares against the
    // clipboard's current state.
    const std::uint64_t count = clipboard.changeCount();
    if (!written) {
        restoreUnlessChanged(clipboard, saved, count);
        return failure(kWriteFailed);
    }
    // The paste is Ctrl+V posted to WhatsApp's process, into the composer focused above.
    if (!desktop.keys.post(context.pid, kVKeysym, platform::desktop::kControlFlag)) {
        restoreUnlessChanged(clipboard, saved, count);
        return failure(kPasteFailed);
    }
    // Dropping the task leaves the restore running; it ends by itself after the delay.
    restoreLater(clipboard, desktop.clock, std::move(saved), count);
    return {};
}

}  // namespace vexilo::whatsapp
