/// \file
/// The overlay's status file, its quota notice (a small window above WhatsApp's button for five seconds, at
/// most once per chat and quota state) and its failure alert.
#pragma once

#include <QTimer>
#include <memory>
#include <string>

#include "app/whatsapp/overlay-ui/OverlayPanel.h"
#include "app/whatsapp/overlay/OverlayControllerParts.h"
#include "app/whatsapp/overlay/OverlayStatusFile.h"

class QLabel;

namespace vexilo::whatsapp {

class OverlayNoticeWindows final : public OverlayNotices {
  public:
    static constexpr int kNoticeWidth = 380;
    static constexpr int kNoticeHeight = 64;

    /// No status file without `statusFile`'s path.
    OverlayNoticeWindows(widgets::WindowPlatform& platform, OverlayStatusFile statusFile);
    ~OverlayNoticeWindows() override;

    void writeDiagnosticState(const OverlayController& controller) override { statusFile_.write(controller); }
    void showQuotaNotice(const OverlayController& controller, const std::string& text) override;
    void orderQuotaOut() override;
    void resetQuotaSignature() override { quotaSignature_.clear(); }
    void showAlert(const std::string& message) override;

    /// Made on the first notice.
    OverlayPanel* quotaWindow() { return quotaWindow_.get(); }
    QString quotaText() const;

  private:
    void makeQuotaWindow();

    widgets::WindowPlatform& platform_;
    OverlayStatusFile statusFile_;
    std::unique_ptr<OverlayPanel> quotaWindow_;
    QLabel* quotaLabel_ = nullptr;  // owned by the window
    std::string quotaSignature_;
    QTimer quotaTimeout_;
};

}  // namespace vexilo::whatsapp
