/// \file
/// The one object through which the application reaches the WhatsApp features: it owns the overlay, the
/// chat-history sidebar and the accessibility permission, wires them, starts and stops them together and
/// publishes the state the settings page and the menu show. Main thread only; nothing here fails.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/whatsapp/overlay/AccessibilityPermission.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/overlay/WhatsAppDesktopIntegrationParts.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::whatsapp {

class WhatsAppDesktopIntegration final : public QObject {
    Q_OBJECT
  public:
    /// The reason given with every accessibility request made here.
    static const QString kAccessibilityReason;

    /// `permission` may be null: one with the built-in behaviours is made.
    WhatsAppDesktopIntegration(platform::PreferencesStore defaults, std::unique_ptr<OverlayControl> overlay,
                               std::unique_ptr<HistorySidebarControl> sidebar,
                               std::unique_ptr<AccessibilityPermission> permission, WhatsAppAccess& access,
                               platform::Clock& clock);
    ~WhatsAppDesktopIntegration() override;

    void start();
    void stop();
    void refresh();
    void setEnabled(bool enabled);
    void toggleAuxiliaryWindows();
    void set(std::string_view key, nlohmann::json value);
    void setCurrentAuto(bool value);
    void setCurrentLanguage(const std::string& language);
    void setCaptureEnter(bool value);
    void preview();
    void requestAccessibility();
    // The sidebar's account side, handed through.
    void resetAccountStorage() { sidebar_->resetAccountStorage(); }
    void setTranslationAvailable(bool available) { sidebar_->setTranslationAvailable(available); }
    void setOnCapture(WhatsAppDesktopLink::CaptureHook hook) { sidebar_->setOnCapture(std::move(hook)); }

    OverlayControl& overlay() { return *overlay_; }
    HistorySidebarControl& sidebar() { return *sidebar_; }
    AccessibilityPermission& permission() { return *permission_; }
    std::int64_t revision() const { return revision_; }
    const std::optional<std::string>& chatID() const { return chatID_; }

    bool trusted() const;
    bool enabled() const;
    bool busy() const;
    std::string statusText() const;
    bool defaultAuto() const;
    std::string defaultLanguage() const;
    bool nativeAutoSend() const;
    bool currentAuto() const;
    std::string currentLanguage() const;
    bool canPreview() const;
    /// The Return-key takeover switch ("captureEnter").
    bool captureEnter() const;
    bool auxiliaryWindowsHidden() const;

  signals:
    void revisionChanged();
    void chatIDChanged();

  private:
    std::string stateSignature() const;
    void storeAndRetick(std::string_view key, nlohmann::json value);
    void requireAccessibility(bool explicitRequest);
    static QCoro::Task<> previewLater(QPointer<WhatsAppDesktopIntegration> integration,
                                      platform::Clock& clock, WhatsAppContext context, std::string draft);

    platform::PreferencesStore defaults_;
    WhatsAppAccess& access_;
    platform::Clock& clock_;
    std::unique_ptr<OverlayControl> overlay_;
    std::unique_ptr<HistorySidebarControl> sidebar_;
    std::int64_t revision_ = 0;
    std::optional<std::string> chatID_;
    std::string lastState_;
    std::unique_ptr<AccessibilityPermission> permission_;
};

}  // namespace vexilo::whatsapp
