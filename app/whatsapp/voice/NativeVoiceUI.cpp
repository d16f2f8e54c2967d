/*
 * Reads WhatsApp's voice-message controls and chat header out of one window's accessibility tree,
 * and presses a control. read() tries the process's windows in order and walks each one with a
 * ControlWalk limited to a strip along the top and a strip along the bottom of that window. The
 * walk fills one slot per known identifier and skips the message list, the chat list and scrolling
 * containers. The first window whose header yields a chat key through the access gives the result,
 * even when it holds no draft controls. press() checks the control's enabled state before pressing
 * it.
 */
#include "app/whatsapp/voice/NativeVoiceUI.h"

namespace vexilo::whatsapp {

using platform::desktop::AccessibilityTree;
using platform::desktop::AccessibleElement;
using platform::desktop::AccessibleRole;
using platform::desktop::ScreenRect;

namespace {

// read() skips windows whose width is not strictly greater than this or whose height is not
// strictly greater than the next value, so a window of exactly 350 × 250 is skipped.
constexpr double kMinimumWindowWidth = 350;
constexpr double kMinimumWindowHeight = 250;
// The strip heights are measured from the window's top edge and up from its bottom edge. They keep
// the walk to the header and the composer area.
constexpr double kHeaderStripHeight = 65;
constexpr double kBottomStripHeight = 180;
// Both limits hold for each window's walk: `visited` counts every element entered, including ones
// that are then skipped, and depth counts levels below the window.
constexpr int kElementBudget = 150;
constexpr int kDepthLimit = 20;

const char* const kControlRefused = "WhatsApp 未接受原生语音控件操作。";

// State of one window's walk: the two strips it is limited to, a visit counter shared by the whole
// recursion, and the last element found for each identifier.
struct ControlWalk {
    AccessibilityTree& tree;
    ScreenRect headerStrip;
    ScreenRect bottomStrip;
    int visited = 0;
    std::optional<AccessibleElement> header;
    std::optional<AccessibleElement> trash;
    std::optional<AccessibleElement> pause;
    std::optional<AccessibleElement> play;
    std::optional<AccessibleElement> send;

    /// The slot an identifier fills; none for any other identifier.
    std::optional<AccessibleElement>* slot(std::string_view id) {
        // If a later element carries the same identifier, it replaces the earlier one in its slot.
        if (id == identifier::kHeader)
            return &header;
        if (id == identifier::kVoiceDraftTrash)
            return &trash;
        if (id == identifier::kVoiceDraftPause)
            return &pause;
        if (id == identifier::kVoiceDraftPlay)
            return &play;
        if (id == identifier::kVoiceDraftSend)
            return &send;
        return nullptr;
    }

    void visit(const AccessibleElement& element, int depth) {
        // Once the budget is spent, no further element anywhere in the walk is entered, so
        // controls placed late in tree order can be missed.
        if (depth >= kDepthLimit || visited >= kElementBudget)
            return;
        ++visited;
        // An element with a positive-size frame that touches neither strip is skipped together
        // with its subtree. An element with no frame or a zero-size frame is still walked.
        // Example: for a window at y=0 and 800 tall, the strips cover y 0–65 and 620–800, so a
        // frame at y=300 and 40 tall is skipped.
        if (const auto frame = tree.frame(element); frame && frame->width > 0 && frame->height > 0 &&
                                                    !frame->intersects(headerStrip) &&
                                                    !frame->intersects(bottomStrip)) {
            return;
        }
        // An element with an identifier is not searched below, so a control nested inside another
        // known control is not found.
        const std::string id = tree.identifier(element).value_or("");
        if (auto* found = slot(id)) {
            *found = element;
            return;
        }
        // Message and chat lists are not walked; their contents could be large and could reach
        // into the strips.
        if (id == identifier::kMessages || id == identifier::kChatList)
            return;
        const auto role = tree.role(element);
        if (role == AccessibleRole::scrollArea || role == AccessibleRole::list ||
            role == AccessibleRole::table || role == AccessibleRole::outline) {
            return;
        }
        for (const auto& child : tree.children(element).value_or(std::vector<AccessibleElement>{})) {
            visit(child, depth + 1);
        }
    }
};

}  // namespace

std::optional<NativeVoiceUI> NativeVoiceUI::read(WhatsAppAccess& access, pid_t pid) {
    auto& tree = access.desktop().tree;
    // Each call on WhatsApp waits at most the access's voiceControlsTimeout; if the application
    // cannot be reached, the result is nothing.
    const auto application = tree.application(pid, access.limits().voiceControlsTimeout);
    if (!application)
        return std::nullopt;
    for (const auto& window : tree.windows(*application).value_or(std::vector<AccessibleElement>{})) {
        const auto frame = tree.frame(window);
        if (!frame || !(frame->width > kMinimumWindowWidth) || !(frame->height > kMinimumWindowHeight))
            continue;
        ControlWalk walk{
            .tree = tree,
            .headerStrip = {frame->x, frame->y, frame->width, kHeaderStripHeight},
            .bottomStrip = {frame->x, frame->maxY() - kBottomStripHeight, frame->width, kBottomStripHeight},
        };
        walk.visit(window, 0);
        if (!walk.header)
            continue;
        auto chat = access.chatKey(*walk.header);
        if (!chat)
            continue;
        // The slots for controls that were not found stay empty; callers tell a recording from a
        // draft by which slots are filled.
        return NativeVoiceUI{pid, window, std::move(*chat), walk.trash, walk.pause, walk.play, walk.send};
    }
    return std::nullopt;
}

Expected<void, OverlayFailure> NativeVoiceUI::press(WhatsAppAccess& access,
                                                    const std::optional<AccessibleElement>& control) {
    auto& tree = access.desktop().tree;
    // Only an explicit `false` counts as disabled: an enabled state that cannot be read (nullopt)
    // does not block the press.
    if (!control || tree.enabled(*control) == false || !tree.press(*control)) {
        return Unexpected(OverlayFailure(kControlRefused, std::nullopt));
    }
    return {};
}

}  // namespace vexilo::whatsapp
