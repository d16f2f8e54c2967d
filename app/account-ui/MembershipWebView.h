/// \file
/// The membership sheet's web view: the web engine's part (MembershipWebEngine.h) with every navigation
/// checked against the opening origin and "/membership", and a load stopped after 60 seconds.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/account-ui/MembershipWebEngine.h"
#include "vexilo/platform/Clock.h"

class QWebEnginePage;

namespace vexilo::accountui {

class MembershipWebView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds kLoadTimeout{60};

    /// Loads `url` at once; `clock` times the loads and must outlive the view. When the web engine's library
    /// cannot be loaded (after an upgrade that the running program predates), it says that the page cannot be
    /// opened and has no page.
    MembershipWebView(QUrl url, platform::Clock& clock, QWidget* parent = nullptr);
    ~MembershipWebView() override;

    QUrl origin() const { return origin_; }
    /// None when the view is empty.
    QWebEnginePage* page() const;
    bool loading() const { return loading_; }

  signals:
    void loadingChanged(bool loading);

  private:
    void loadStarted();
    void loadFinished();
    static QCoro::Task<> stopWhenLate(QPointer<MembershipWebView> view, platform::Clock& clock,
                                      std::shared_ptr<platform::StopFlag> finished);

    QUrl origin_;
    platform::Clock& clock_;
    bool loading_ = false;
    std::shared_ptr<platform::StopFlag> loadFinished_;
    std::unique_ptr<MembershipWebEngine> engine_;
};

}  // namespace vexilo::accountui
