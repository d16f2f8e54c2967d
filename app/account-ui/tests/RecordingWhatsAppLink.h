/// \file
/// A WhatsApp Desktop integration that writes each call into a shared list of lines, so a test sees its
/// calls in order among the other collaborators'.
#pragma once

#include <QMenu>
#include <functional>
#include <string>
#include <vector>

#include "app/whatsapp/WhatsAppDesktopLink.h"

namespace vexilo::testing {

class RecordingWhatsAppLink final : public whatsapp::WhatsAppDesktopLink {
  public:
    explicit RecordingWhatsAppLink(std::vector<std::string>& calls) : calls_(calls) {}

    void start() override { calls_.push_back("whatsapp.start"); }
    void stop() override { calls_.push_back("whatsapp.stop"); }
    void updateQuota(bool text, bool voice) override {
        calls_.push_back(std::string("quota ") + (text ? "text" : "-") + " " + (voice ? "voice" : "-"));
    }
    void resetAccountStorage() override {
        calls_.push_back("sidebar.reset");
        if (onReset) {
            onReset();
        }
    }
    void setTranslationAvailable(bool available) override {
        calls_.push_back(std::string("sidebar.translation ") + (available ? "yes" : "no"));
    }
    void setOnCapture(CaptureHook hook) override { capture = std::move(hook); }
    void addMenuSection(QMenu& menu) override {
        menu.addSection(QStringLiteral("WhatsApp 本体翻译"));
        menu.addAction(QStringLiteral("WhatsApp 状态"));
    }

    /// Runs when the sidebar is reset, so a test can look at the state at that step.
    std::function<void()> onReset;
    CaptureHook capture;

  private:
    std::vector<std::string>& calls_;
};

}  // namespace vexilo::testing
