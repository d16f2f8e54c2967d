/// \file
/// The membership sheet's web view: a private, off-the-record web profile of its own (no cookies or storage
/// outlive the view), every navigation checked against the opening origin and "/membership", no new windows,
/// no downloads, and a load stopped after 60 seconds.
#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <memory>

#include "vexilo/platform/Clock.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace vexilo::accountui {

class MembershipWebView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds kLoadTimeout{60};

    /// Loads `url` at once; `clock` times the loads and must outlive the view.
    MembershipWebView(QUrl url, platform::Clock& clock, QWidget* parent = nullptr);
    ~MembershipWebView() override;

    QUrl origin() const { return origin_; }
    QWebEngineView* view() const { return view_; }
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
    // Torn down in this order: the view, its page, then the page's profile.
    std::unique_ptr<QWebEngineProfile> profile_;
    QWebEnginePage* page_;
    QWebEngineView* view_;
};

}  // namespace vexilo::accountui
