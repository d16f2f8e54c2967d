/// \file
/// A WhatsApp Desktop for tests on the fake desktop: one application with a chat window laid out like
/// WhatsApp's (header strip at the top, composer row at the bottom, chat and message lists in between).
#pragma once

#include <map>

#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/desktop/FakeAccessibilityTree.h"
#include "platform/desktop/FakeDesktop.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::whatsapp::testing {

using platform::desktop::AccessibleRole;
using platform::desktop::FakeElement;
using platform::desktop::ScreenRect;
using Id = platform::desktop::FakeAccessibilityTree::Id;

// Builds an element with only its identifier, frame and role set. Every other field keeps
// FakeElement's default, so callers set value, enabled or minimised afterwards where a test needs
// them.
inline FakeElement element(std::optional<std::string> id, std::optional<ScreenRect> frame = std::nullopt,
                           AccessibleRole role = AccessibleRole::other) {
    FakeElement made;
    made.identifier = std::move(id);
    made.frame = frame;
    made.role = role;
    return made;
}

// Makes an element with no identifier and the static-text role whose value carries the text. The
// constructor uses it for the chat title inside the header button.
inline FakeElement label(std::string text, std::optional<ScreenRect> frame) {
    FakeElement made = element(std::nullopt, frame, AccessibleRole::staticText);
    made.value = std::move(text);
    return made;
}

// Members are initialised in the order they are declared, so that order is load-bearing. The tree
// needs the clock, access needs the tree, trust, workspace, windows and clock, and `application`
// needs the tree. Moving a member above the ones it uses would make it read uninitialised objects.
struct FakeWhatsApp {
    // The same pid is put in the workspace's running list and given to the tree's application
    // node. That is how the WhatsApp found through the workspace and the accessibility application
    // line up.
    static constexpr pid_t kPid = 4242;
    // The child frames fit inside this 1000 by 800 window and stack without overlapping: header at
    // y 10–50, message table at 65–740, composer row at 740–800.
    static constexpr ScreenRect kWindowFrame{0, 0, 1000, 800};

    platform::FakeClock clock;
    platform::desktop::FakeAccessibilityTree tree{&clock};
    platform::desktop::FakeAccessibilityTrust trust;
    platform::desktop::FakeWorkspace workspace;
    platform::desktop::FakeWindowList windows;
    // An unknown pid yields an empty name from the lookup below. The lambda reads the map when it
    // is called, so tests can add entries after construction.
    std::map<pid_t, std::string> processes;  ///< executable names
    WhatsAppAccess access{WhatsAppDesktop{tree, trust, workspace, windows, clock, [this](pid_t pid) {
                                              const auto found = processes.find(pid);
                                              return found == processes.end() ? std::string() : found->second;
                                          }}};

    // Added during member initialisation, before the constructor body runs, so `addWindow` already
    // has a parent to attach to.
    Id application = tree.addApplication(kPid);
    // Every id stays 0 until the constructor fills it. `send` stays 0 until `showSend` is called.
    Id window = 0;
    Id header = 0;
    Id title = 0;
    Id composerRow = 0;
    Id composer = 0;
    Id send = 0;
    Id microphone = 0;
    Id messages = 0;

    /// A running WhatsApp with one chat window, its header labelled `chatName`.
    explicit FakeWhatsApp(std::string chatName = "Alice") {
        // The running list holds only WhatsApp's bundle ID under kPid. Clearing it makes WhatsApp
        // disappear from the workspace.
        workspace.running = {{kPid, std::string(WhatsAppAccess::kBundleID)}};
        window = addWindow(kWindowFrame);
        header = tree.addChild(window, element("NavigationBar_HeaderViewButton", ScreenRect{300, 10, 400, 40},
                                               AccessibleRole::button));
        title = tree.addChild(header, label(std::move(chatName), ScreenRect{310, 15, 100, 20}));
        messages = tree.addChild(
            window, element("ChatMessagesTableView", ScreenRect{300, 65, 700, 675}, AccessibleRole::table));
        // The composer row has no identifier. The editor and the microphone are added as its
        // children, as is a later send button.
        composerRow = tree.addChild(window, element(std::nullopt, ScreenRect{300, 740, 700, 60}));
        FakeElement editor =
            element("ChatBar_ComposerTextView", ScreenRect{310, 750, 600, 36}, AccessibleRole::text);
        // The draft starts non-empty.
        editor.value = "hello";
        composer = tree.addChild(composerRow, editor);
        FakeElement microphoneButton =
            element("ChatBar_VoiceMessageButton", ScreenRect{950, 750, 36, 36}, AccessibleRole::button);
        // Set explicitly rather than left to FakeElement's default.
        microphoneButton.enabled = true;
        microphone = tree.addChild(composerRow, microphoneButton);
    }

    // `minimised` is set to false explicitly so the window counts as shown. Tests can flip it in
    // the tree afterwards.
    Id addWindow(ScreenRect frame) {
        FakeElement made = element(std::nullopt, frame, AccessibleRole::window);
        made.minimised = false;
        return tree.addWindow(application, made);
    }

    /// Shows the send button (WhatsApp swaps the microphone for it when the draft is not empty).
    Id showSend(bool enabled = true) {
        // Sits at x 910, left of the microphone at x 950, both 36 points square. Each call adds
        // another child, and `send` keeps only the newest id.
        FakeElement button =
            element("ChatBar_SendButton", ScreenRect{910, 750, 36, 36}, AccessibleRole::button);
        button.enabled = enabled;
        send = tree.addChild(composerRow, button);
        return send;
    }
};

}  // namespace vexilo::whatsapp::testing
