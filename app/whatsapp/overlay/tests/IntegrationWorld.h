/// \file
/// The integration over recording fakes of the overlay and the sidebar, the fake WhatsApp and a permission
/// whose requests wait for the test's answer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "FakeWhatsApp.h"
#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay/WhatsAppDesktopIntegration.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp::testing {

using platform::PreferencesStore;
using vexilo::testing::TemporaryFolder;

/// The overlay as the integration sees it: state set by the test, calls recorded.
struct FakeOverlay final : OverlayControl {
    // `enabled`, `autoFor` and `languageFor` read straight from this store instead of keeping
    // fields. That way `setEnabled`, `toggleAuxiliaryWindows` and tests writing preferences all
    // agree.
    PreferencesStore& defaults;
    // Shared with the sidebar and the World. Entries are appended in call order, so a test can
    // check both which calls happened and their sequence.
    std::vector<std::string>& log;
    bool isStarted = false;
    bool isBusy = false;
    bool isVoiceActive = false;
    bool hookActive = false;
    // `ready` is the only flag that starts true.
    bool ready = true;
    bool tracking = false;
    bool ownMenuOpen = false;
    bool typing = false;
    std::string message = "就绪";
    std::optional<WhatsAppContext> lastContext;
    // Counts `advanceEpoch` calls. Unlike the other commands it is never logged.
    int epoch = 0;
    // Hooks handed in by the integration are only stored here. A test calls them itself to play
    // the event they stand for.
    std::function<bool()> auxiliaryOwnsKeyboard;
    std::function<void()> onStateChanged;

    FakeOverlay(PreferencesStore& defaults, std::vector<std::string>& log) : defaults(defaults), log(log) {}

    bool started() const override { return isStarted; }
    bool enabled() const override {
        return WhatsAppDesktopPreferences::boolean(defaults, preference::kEnabled);
    }
    bool busy() const override { return isBusy; }
    bool voiceActive() const override { return isVoiceActive; }
    const std::string& lastMessage() const override { return message; }
    const std::optional<WhatsAppContext>& context() const override { return lastContext; }
    bool enterHookActive() const override { return hookActive; }
    bool sendReady() const override { return ready; }
    bool menuTrackingActive() const override { return tracking; }
    bool menuOpen() const override { return ownMenuOpen; }
    bool recentlyTyping() const override { return typing; }
    bool autoFor(const std::string& chat) const override {
        return WhatsAppDesktopPreferences::autoFor(defaults, chat);
    }
    std::string languageFor(const std::string& chat) const override {
        return WhatsAppDesktopPreferences::languageFor(defaults, chat);
    }
    void start(bool standalone) override {
        log.push_back(standalone ? "overlay start standalone" : "overlay start");
        isStarted = true;
    }
    void stop() override {
        log.push_back("overlay stop");
        isStarted = false;
    }
    // The write's result is ignored. The log entry is made before the store changes.
    void setEnabled(bool value) override {
        log.push_back(value ? "overlay enable" : "overlay disable");
        (void)defaults.set(preference::kEnabled, value);
    }
    // Flips whatever `boolean` currently reads for the key, so two toggles restore the starting
    // value.
    void toggleAuxiliaryWindows() override {
        log.push_back("overlay toggle");
        (void)defaults.set(
            preference::kAuxiliaryWindowsHidden,
            !WhatsAppDesktopPreferences::boolean(defaults, preference::kAuxiliaryWindowsHidden));
    }
    void tick() override { log.push_back("overlay tick"); }
    void preview() override { log.push_back("overlay preview"); }
    void clearPrepared() override { log.push_back("overlay clear prepared"); }
    void advanceEpoch() override { ++epoch; }
    void setAuxiliaryOwnsKeyboard(std::function<bool()> hook) override {
        auxiliaryOwnsKeyboard = std::move(hook);
    }
    void setOnStateChanged(std::function<void()> hook) override { onStateChanged = std::move(hook); }
};

// Records what the integration tells the sidebar. `sync` calls are kept as Sync entries, the other
// commands are logged, and hooks are stored for the test to fire.
struct FakeSidebar final : HistorySidebarControl {
    std::vector<std::string>& log;
    // Returned by `revision()`. A test raises it to make the sidebar look changed.
    std::int64_t changes = 0;
    bool keyboard = false;
    // Keeps only the chat name of the context; it is `nullopt` when the integration passed no
    // context.
    struct Sync {
        std::optional<std::string> chat;
        bool featureEnabled, anchorExposed;
    };
    std::vector<Sync> syncs;
    std::function<void()> onChange;
    std::function<bool()> menusAreTracking;
    std::function<bool()> userIsTyping;

    explicit FakeSidebar(std::vector<std::string>& log) : log(log) {}
    void sync(const std::optional<WhatsAppContext>& context, bool featureEnabled,
              bool anchorExposed) override {
        syncs.push_back(
            {context ? std::optional(context->chat) : std::nullopt, featureEnabled, anchorExposed});
    }
    void stop() override { log.push_back("sidebar stop"); }
    std::int64_t revision() const override { return changes; }
    bool ownsKeyboard() const override { return keyboard; }
    void setOnChange(std::function<void()> hook) override { onChange = std::move(hook); }
    void setMenusAreTracking(std::function<bool()> hook) override { menusAreTracking = std::move(hook); }
    void setUserIsTyping(std::function<bool()> hook) override { userIsTyping = std::move(hook); }
    void resetAccountStorage() override { log.push_back("sidebar reset account storage"); }
    void setTranslationAvailable(bool available) override {
        log.push_back(available ? "sidebar translation available" : "sidebar translation unavailable");
    }
    void setOnCapture(WhatsAppDesktopLink::CaptureHook hook) override { onCapture = std::move(hook); }
    WhatsAppDesktopLink::CaptureHook onCapture;
};

// Declaration order fixes both lifetimes and construction. The folder is built before the store
// whose file lives in it. The integration is declared last, so it is destroyed first, while
// `defaults`, `whatsapp.access` and `whatsapp.clock`, which it was given, still exist.
struct World {
    TemporaryFolder folder;
    PreferencesStore defaults{folder.path() / "app.vexilo.whatsapp.json"};
    std::vector<std::string> log;
    FakeWhatsApp whatsapp;
    // Both point into parts the integration owns. They are valid only while `integration` is
    // alive.
    FakeOverlay* overlay = nullptr;
    FakeSidebar* sidebar = nullptr;
    // Completions of permission requests are parked here until `answerAll`. Until then a request
    // stays unanswered.
    std::vector<AccessibilityPermission::Completion> pending;
    std::unique_ptr<WhatsAppDesktopIntegration> integration;

    World() {
        // Called before any part is built.
        vexilo::testing::widgetApplication();
        // Raw pointers are taken before ownership moves into the integration, because the unique
        // pointers are empty afterwards.
        auto overlayPart = std::make_unique<FakeOverlay>(defaults, log);
        auto sidebarPart = std::make_unique<FakeSidebar>(log);
        overlay = overlayPart.get();
        sidebar = sidebarPart.get();
        // Four callbacks: trust reads the fake trust flag; a request checks the reason, logs
        // "request" and parks its completion; opening settings logs "settings"; the last one does
        // nothing.
        auto permission = std::make_unique<AccessibilityPermission>(
            [this] { return whatsapp.trust.trusted; },
            [this](const QString& reason, AccessibilityPermission::Completion completion) {
                EXPECT_EQ(reason, WhatsAppDesktopIntegration::kAccessibilityReason);
                log.push_back("request");
                pending.push_back(std::move(completion));
            },
            [this] { log.push_back("settings"); }, [] {});
        integration = std::make_unique<WhatsAppDesktopIntegration>(
            defaults, std::move(overlayPart), std::move(sidebarPart), std::move(permission), whatsapp.access,
            whatsapp.clock);
    }
    /// The overlay sees WhatsApp's current chat, as after its refresh.
    void overlaySeesWhatsApp() {
        // Copies the context the WhatsApp access reads now into the overlay, then refreshes the
        // integration so it acts on it.
        overlay->lastContext = whatsapp.access.context();
        integration->refresh();
    }
    // Counts every "request" entry in the log, so the number of permission requests made so far.
    int requests() const { return static_cast<int>(std::count(log.begin(), log.end(), "request")); }
    // Moves `pending` out before answering. A completion that asks again then lands in the fresh
    // `pending` instead of in the vector being iterated. Each request gets the `later` action.
    void answerAll() {
        auto answers = std::move(pending);
        for (auto& completion : answers)
            completion(AccessibilityPermission::Action::later);
    }
};

}  // namespace vexilo::whatsapp::testing
