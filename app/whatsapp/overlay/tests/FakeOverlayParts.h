/// \file
/// Recording fakes of what the overlay controller drives: panel, visibility, key hook, menus, notices and the
/// voice flow.
#pragma once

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
    int frontOrders = 0;

    bool sendReady() const override { return ready; }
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
    bool isVisible() const override { return visible; }
    void orderFront() override {
        visible = true;
        ++frontOrders;
    }
    void orderOut() override { visible = false; }
    std::uint32_t windowNumber() const override { return 77; }
    double primaryScreenHeight() const override { return 900; }
};

struct FakePlacement final : OverlayPlacementReader {
    OverlayButtonPlacement answer{"exposed", false};
    std::optional<ScreenRect> lastControl;
    std::uint32_t lastOverlayID = 0;
    bool lastRequireContained = false;
    OverlayButtonPlacement readPlacement(pid_t, const ScreenRect&, const ScreenRect& control, std::uint32_t overlayID,
                                   bool requireContained) override {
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
    void setCapture(Provider provider) override { capture = std::move(provider); }
    void setCancel(Provider provider) override { cancel = std::move(provider); }
    void setDidChange(std::function<void()> callback) override { didChange = std::move(callback); }
    void setDidType(std::function<void()> callback) override { didType = std::move(callback); }
    void setDidTripleOption(std::function<void()> callback) override { didTripleOption = std::move(callback); }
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
    void showQuotaNotice(const OverlayController&, const std::string& text) override { quotaNotices.push_back(text); }
    void orderQuotaOut() override { ++quotaOrderedOut; }
    void resetQuotaSignature() override { ++signatureResets; }
    void showAlert(const std::string& message) override { alerts.push_back(message); }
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
    bool routingNative() const override { return native; }
    void cancel() override {
        ++cancels;
        active = recording = native = false;
    }
    bool validate(const WhatsAppContext&) override { return valid; }
    void click(const WhatsAppContext&) override { ++clicks; }
};

}  // namespace vexilo::whatsapp::testing
