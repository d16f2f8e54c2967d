/// \file
/// Recording fakes of what the overlay controller drives: panel, visibility, key hook, menus, notices and the
/// voice flow.
#pragma once

#include <tuple>

#include "FakeWhatsApp.h"
#include "app/whatsapp/overlay/OverlayController.h"

namespace vexilo::whatsapp::testing {

/// The chat key of the fake WhatsApp's open chat.
inline const std::string kChat = WhatsAppAccess::chatKeyOf("Alice");

struct FakeButtonPanel final : OverlayButtonPanel {
    bool ready = false;
    bool busy = false;
    bool automatic = false;
    std::string toolTip;
    std::string accessibilityLabel;
    ScreenRect frameValue;
    int frameSets = 0;
    bool visible = false;
    int frontShows = 0;

    SendControlOwner* owner = nullptr;

    void setOwner(SendControlOwner* value) override { owner = value; }
    bool sendReady() const override { return ready; }
    bool isAuto() const override { return automatic; }
    void setSendReady(bool value) override { ready = value; }
    void setBusy(bool value) override { busy = value; }
    void setAuto(bool value) override { automatic = value; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void setAccessibilityLabel(const std::string& label) override { accessibilityLabel = label; }
    ScreenRect frame() const override { return frameValue; }
    void setFrame(const ScreenRect& frame) override {
        frameValue = frame;
        ++frameSets;
    }
    ScreenRect controlFrame() const override { return {0, 0, 36, 36}; }
    bool isVisible() const override { return visible; }
    void showInFront() override {
        visible = true;
        ++frontShows;
    }
    void hide() override { visible = false; }
    std::uint32_t windowNumber() const override { return 77; }
    double primaryScreenHeight() const override { return 900; }
};

struct FakePlacement final : OverlayPlacementReader {
    OverlayPlacement answer{OverlayVisibilityResult::exposed, false};
    std::optional<ScreenRect> lastControl;
    std::uint32_t lastOverlayID = 0;
    bool lastRequireContained = false;
    OverlayPlacement readPlacement(pid_t, const ScreenRect&, const ScreenRect& control,
                                   std::uint32_t overlayID, bool requireContained) override {
        lastControl = control;
        lastOverlayID = overlayID;
        lastRequireContained = requireContained;
        return answer;
    }
};

struct FakeKeyHook final : OverlayKeyHook {
    bool startSucceeds = true;
    bool active = false;
    int starts = 0;
    int captured = 0;
    Provider capture;
    Provider cancel;
    std::function<void()> didChange;
    std::function<void()> didType;
    std::function<void()> didTripleOption;

    bool start() override {
        ++starts;
        active = startSucceeds;
        return active;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    int capturedCount() const override { return captured; }
    void setCapture(Provider provider) override { capture = std::move(provider); }
    void setCancel(Provider provider) override { cancel = std::move(provider); }
    void setDidChange(std::function<void()> callback) override { didChange = std::move(callback); }
    void setDidType(std::function<void()> callback) override { didType = std::move(callback); }
    void setDidTripleOption(std::function<void()> callback) override {
        didTripleOption = std::move(callback);
    }
};

struct FakeMenus final : OverlayMenuTracking {
    bool active = false;
    bool running = false;
    std::function<void()> onEnd;
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isActive() const override { return active; }
    void setOnEnd(std::function<void()> callback) override { onEnd = std::move(callback); }
};

struct FakeNotices final : OverlayNotices {
    int diagnostics = 0;
    std::vector<std::string> quotaNotices;
    int quotaOrderedOut = 0;
    int signatureResets = 0;
    std::vector<std::string> alerts;
    void writeDiagnosticState(const OverlayController&) override { ++diagnostics; }
    void showQuotaNotice(const OverlayController&, const std::string& text) override {
        quotaNotices.push_back(text);
    }
    void orderQuotaOut() override { ++quotaOrderedOut; }
    void resetQuotaSignature() override { ++signatureResets; }
    void showAlert(const std::string& message) override { alerts.push_back(message); }
};

struct FakeStatusItem final : OverlayStatusItem {
    bool shown = false;
    std::function<void()> onClick;
    /// Runs while the menu is "open".
    std::function<void(QMenu&)> onPopUp;
    void show(std::function<void()> click) override {
        shown = true;
        onClick = std::move(click);
    }
    void hide() override { shown = false; }
    void popUp(QMenu& menu) override {
        if (onPopUp)
            onPopUp(menu);
    }
};

struct FakeVoiceFlow final : OverlayVoiceFlow {
    bool active = false;
    bool recording = false;
    bool native = false;
    bool valid = true;
    int cancels = 0;
    int clicks = 0;
    bool isActive() const override { return active; }
    bool isRecording() const override { return recording; }
    std::string state() const override { return recording ? "recording" : active ? "starting" : "idle"; }
    bool routingNative() const override { return native; }
    void cancel() override {
        ++cancels;
        active = recording = native = false;
    }
    bool validate(const std::optional<WhatsAppContext>&) override { return valid; }
    void click(const std::optional<WhatsAppContext>&) override { ++clicks; }
    void snapshotUI(const std::filesystem::path& file, bool recordingUI) override {
        snapshots.emplace_back(file, recordingUI);
    }
    std::vector<std::pair<std::filesystem::path, bool>> snapshots;
};

struct FakeNativeVoiceSession final : OverlayNativeVoiceSession {
    std::optional<OverlayFailure> refusal;
    bool running = false;
    bool attempted = false;
    int cancels = 0;
    std::vector<std::tuple<std::filesystem::path, std::string, bool>> starts;
    Outcome start(const std::filesystem::path& file, const WhatsAppContext& context,
                  bool sendWhenReady) override {
        starts.emplace_back(file, context.chat, sendWhenReady);
        if (refusal)
            return Unexpected(*refusal);
        running = true;
        return {};
    }
    void cancel() override {
        ++cancels;
        running = false;
    }
    bool active() const override { return running; }
    bool sendAttempted() const override { return attempted; }
    /// Ends the running session by itself.
    void end(const Outcome& outcome) {
        running = false;
        if (completion)
            completion(outcome);
    }
};

}  // namespace vexilo::whatsapp::testing
