/// \file
/// A controller for tests over the recording fakes, the fake WhatsApp and the stub host.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include "BridgeTestSupport.h"
#include "FakeOverlayParts.h"

namespace vexilo::whatsapp::testing {

/// A started controller over the fakes, the fake WhatsApp (in front, composer focused, draft "hello") and the
/// stub host; with `realNotices`, those notices in place of the recording ones (`notices` is then null); with
/// `arguments`, the program's arguments the test switches are read from.
struct ControllerRig {
    FakeWhatsApp whatsapp;
    vexilo::testing::TemporaryFolder folder;
    platform::PreferencesStore defaults{folder.path() / "app.vexilo.whatsapp.json"};
    FakeButtonPanel* panel = nullptr;
    FakePlacement* placement = nullptr;
    FakeKeyHook* hook = nullptr;
    FakeMenus* menus = nullptr;
    FakeNotices* notices = nullptr;
    FakeStatusItem* statusItem = nullptr;
    FakeVoiceFlow* voice = nullptr;
    FakeNativeVoiceSession* nativeSession = nullptr;  ///< the last made
    std::optional<OverlayFailure> nativeRefusal;      ///< how the sessions made from now on refuse to start
    int recoveries = 0;
    std::unique_ptr<OverlayController> controller;

    explicit ControllerRig(bool start = true, std::unique_ptr<OverlayNotices> realNotices = {},
                           std::vector<std::string> arguments = {}) {
        bridgeApplication();
        inFront(FakeWhatsApp::kPid, std::string(WhatsAppAccess::kBundleID));
        whatsapp.tree.setFocused(whatsapp.application, whatsapp.composer);
        OverlayControllerParts parts;
        parts.panel = own(panel);
        parts.visibility = own(placement);
        parts.enterHook = own(hook);
        parts.menus = own(menus);
        parts.notices = realNotices ? std::move(realNotices) : own(notices);
        parts.statusItem = own(statusItem);
        parts.makeVoice = [this](OverlayController&) { return own(voice); };
        parts.makeNativeVoiceSession = [this] {
            auto made = own(nativeSession);
            made->refusal = nativeRefusal;
            return made;
        };
        parts.recoverNativeVoiceRoute = [this] { ++recoveries; };
        parts.arguments = std::move(arguments);
        controller = std::make_unique<OverlayController>(
            defaults, whatsapp.access, std::move(parts), whatsapp.clock, [this] {
                return std::make_unique<OverlayTranslationBridge>(StubHost::program(), 50, whatsapp.clock,
                                                                  [this] { return defaults; });
            });
        if (start) {
            controller->start(false);
            settle();
        }
    }
    ~ControllerRig() {
        controller->stop();
        settle();
        // Lets every delayed step still asleep on the clock run out (they find the controller stopped).
        whatsapp.clock.advance(std::chrono::seconds(60));
        settle();
    }

    template <class T>
    std::unique_ptr<T> own(T*& raw) {
        auto made = std::make_unique<T>();
        raw = made.get();
        return made;
    }
    void inFront(pid_t pid, std::string bundle) {
        whatsapp.workspace.frontmost = platform::desktop::RunningApplication{pid, std::move(bundle)};
    }
    void setDraft(std::optional<std::string> draft) {
        edit(whatsapp.composer,
             [&](platform::desktop::FakeElement& composer) { composer.value = std::move(draft); });
    }
    /// Changes an element of the fake WhatsApp while the controller's queue may be reading it.
    void edit(Id id, const std::function<void(platform::desktop::FakeElement&)>& change) {
        whatsapp.tree.change(id, change);
    }
    /// Waits until no context read is in flight.
    void settle() {
        EXPECT_TRUE(waitUntil([&] { return !controller->readingContext(); }, std::chrono::seconds(15)));
    }
    void refresh() {
        settle();
        controller->tick();
        settle();
    }
    /// Moves the clock in steps, letting each refresh's read finish first: a read's own time limit runs on
    /// the same clock, and one big jump during a read would cut it short.
    void advance(std::chrono::milliseconds duration) {
        constexpr std::chrono::milliseconds kStep{100};
        while (duration.count() > 0) {
            const auto step = std::min(duration, kStep);
            settle();
            whatsapp.clock.advance(step);
            duration -= step;
        }
        settle();
    }
    FakeVoiceFlow& voiceFlow() {
        controller->voice();
        return *voice;
    }
};

}  // namespace vexilo::whatsapp::testing
