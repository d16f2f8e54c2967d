/// \file
/// The settings window's content: the error banner, the tabs the signed-in profile may see, the page of the
/// chosen tab in an area sized to the page, and the status footer. The tabs and pages are built anew whenever
/// the profile's tab identity changes.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/settings/NativeSettingsTab.h"
#include "app/shell/settings/SettingBinding.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vexilo::session {
class NativeAppController;
}

namespace vexilo::shell {

class AccountProfileSource;
class PageArea;
class SettingsPage;

/// The views of the pages other parts of the application build; a page without its factory is an empty card.
struct SettingsPageFactories {
    std::function<QWidget*()> account;
    std::function<QWidget*()> team;
    std::function<QWidget*()> whatsapp;
    std::function<QWidget*()> browser;
};

class ControlView final : public QWidget {
    Q_OBJECT

  public:
    ControlView(session::NativeAppController& controller, AccountProfileSource& profile,
                SettingsPageFactories factories, QWidget* parent = nullptr);

    /// A settings key read as text with `fallback`, or as a Bool (true unless stored otherwise).
    TextSetting string(std::string key, QString fallback) const;
    BoolSetting boolean(std::string key) const;

    /// Selects `tab` when the profile may see it; anything else is ignored.
    void select(NativeSettingsTab tab);
    NativeSettingsTab selectedTab() const { return selectedTab_; }
    /// The tab whose page is shown.
    NativeSettingsTab shownTab() const;
    const std::vector<QToolButton*>& tabButtons() const { return tabButtons_; }
    SettingsPage* page() const { return page_; }

    const std::map<NativeSettingsTab, int>& pageHeights() const { return pageHeights_; }
    int pageAreaHeight() const;
    /// The whole content's last measured height; 0 before the first measurement.
    int windowHeight() const { return windowHeight_; }

    QWidget* errorBanner() const { return errorBanner_; }
    QLabel* errorText() const { return errorText_; }
    QLabel* statusText() const { return statusText_; }

  signals:
    void windowHeightChanged(int height);

  protected:
    bool event(QEvent* event) override;

  private:
    QWidget* buildErrorBanner();
    QWidget* buildStatusFooter();
    void followProfile();
    void rebuildTabs();
    void showPage();
    SettingsPage* makePage(NativeSettingsTab tab);
    void refreshTabButtons();
    void recordPageHeight(NativeSettingsTab tab, int height);
    void sizePageArea();
    void refreshErrorAndStatus();
    void requestWindowMeasurement();

    session::NativeAppController& controller_;
    AccountProfileSource& profile_;
    SettingsPageFactories factories_;
    NativeSettingsTab selectedTab_ = NativeSettingsTab::account;
    QString identity_;
    std::map<NativeSettingsTab, int> pageHeights_;
    int windowHeight_ = 0;
    bool windowMeasurementPending_ = false;

    QWidget* errorBanner_ = nullptr;
    QLabel* errorText_ = nullptr;
    QVBoxLayout* tabsSlot_;
    QWidget* tabsArea_ = nullptr;
    PageArea* pageArea_ = nullptr;
    std::vector<QToolButton*> tabButtons_;
    SettingsPage* page_ = nullptr;
    QWidget* statusDot_ = nullptr;
    QLabel* statusText_ = nullptr;
};

}  // namespace vexilo::shell
