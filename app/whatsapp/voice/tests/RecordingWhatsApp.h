/// \file
/// A fake WhatsApp whose push-to-talk controls follow presses as WhatsApp's do, 0.2 s later: the voice
/// button brings trash and pause, pause swaps itself for play and send, send or trash clears them. It starts
/// frontmost with an empty composer in the chat "Alice"; a behaviour makes one step go wrong.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "app/whatsapp/voice/VoiceControlsReader.h"

namespace vexilo::whatsapp::testing {

struct RecordingWhatsApp : FakeWhatsApp {
    enum class Behaviour { ok, noRecording, noButton, draft, refuseSend };
    static constexpr std::chrono::milliseconds kReaction{200};
    static constexpr ScreenRect kControl{300, 750, 36, 36};

    explicit RecordingWhatsApp(Behaviour chosen = Behaviour::ok) : behaviour(chosen) {
        workspace.frontmost =
            platform::desktop::RunningApplication{kPid, std::string(WhatsAppAccess::kBundleID)};
        tree[composer].value = chosen == Behaviour::draft ? "hello" : "";
    }

    /// Takes in the presses made since the last call and applies the changes that are due.
    void react() {
        // Gone once the session has its context: WhatsApp hides the button while it swaps its controls.
        if (behaviour == Behaviour::noButton && !buttonHidden) {
            tree[microphone].identifier = "ChatBar_Hidden";
            buttonHidden = true;
        }
        const auto& presses = tree.presses();
        for (; handled < presses.size(); ++handled) {
            const Id pressed = presses[handled];
            const auto due = clock.now() + kReaction;
            if (pressed == microphone && behaviour != Behaviour::noRecording) {
                pending.push_back({due, [this] {
                                       trash = addControl(identifier::kVoiceDraftTrash);
                                       pause = addControl(identifier::kVoiceDraftPause);
                                   }});
            } else if (pressed == pause) {
                pending.push_back({due, [this] {
                                       tree.vanish(pause);
                                       play = addControl(identifier::kVoiceDraftPlay);
                                       draftSend = addControl(identifier::kVoiceDraftSend);
                                       tree[draftSend].refusesPress = behaviour == Behaviour::refuseSend;
                                   }});
            } else if (pressed == trash || pressed == draftSend) {
                pending.push_back({due, [this] { clearControls(); }});
            }
        }
        const auto now = clock.now();
        while (!pending.empty() && pending.front().first <= now) {
            auto change = std::move(pending.front().second);
            pending.erase(pending.begin());
            change();
        }
    }

    /// Moves time in ticks of 20 ms, reacting before each.
    void run(std::chrono::milliseconds span) {
        for (auto done = std::chrono::milliseconds(0); done < span; done += std::chrono::milliseconds(20)) {
            react();
            clock.advance(std::chrono::milliseconds(20));
        }
        react();
    }

    Id addControl(std::string_view id) {
        return tree.addChild(composerRow, element(std::string(id), kControl, AccessibleRole::button));
    }
    void clearControls() {
        for (const Id control : {trash, pause, play, draftSend}) {
            if (control != 0)
                tree.vanish(control);
        }
        trash = pause = play = draftSend = 0;
    }
    std::size_t pressesOf(Id control) const {
        return static_cast<std::size_t>(std::count(tree.presses().begin(), tree.presses().end(), control));
    }

    Behaviour behaviour;
    Id trash = 0;
    Id pause = 0;
    Id play = 0;
    Id draftSend = 0;
    std::size_t handled = 0;
    bool buttonHidden = false;
    std::vector<std::pair<std::chrono::system_clock::time_point, std::function<void()>>> pending;
};

/// Reads the controls on the calling thread at once: the fake tree is the test's, on its thread.
struct ImmediateControlsReader final : VoiceControlsReader {
    explicit ImmediateControlsReader(WhatsAppAccess& reading) : access(reading) {}
    void request(pid_t pid) override { last = Snapshot{NativeVoiceUI::read(access, pid), ++reads}; }
    std::optional<Snapshot> latest() override { return last; }

    WhatsAppAccess& access;
    std::optional<Snapshot> last;
    std::uint64_t reads = 0;
};

}  // namespace vexilo::whatsapp::testing
