/*
 * Wraps the web-engine part in a widget. Every navigation is checked against the opening origin,
 * and a placeholder label is shown when the engine cannot be made. The engine's load hooks drive
 * loading_ and loadingChanged. Each load start arms a fresh stop flag and a detached coroutine
 * that stops the engine if the flag is still unset after kLoadTimeout.
 */
#include "app/account-ui/MembershipWebView.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/account-ui/MembershipPage.h"
#include "app/account-ui/MembershipWebEngineLibrary.h"

namespace vexilo::accountui {

MembershipWebView::MembershipWebView(QUrl url, platform::Clock& clock, QWidget* parent)
    : QWidget(parent), origin_(url), clock_(clock) {
    // The navigation rule captures a copy of the origin. The load hooks capture this, which is why
    // the destructor resets the engine explicitly.
    engine_ = makeMembershipWebEngine({
        .allowNavigation =
            [origin = origin_](const QUrl& address) { return membershipNavigationAllowed(origin, address); },
        .loadStarted = [this] { loadStarted(); },
        .loadFinished = [this] { loadFinished(); },
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without an engine the view stays empty: page() returns null and loading_ stays false.
    if (!engine_) {
        auto* unavailable = new QLabel(QStringLiteral("无法打开会员页面，请重新启动 App。"));
        unavailable->setAlignment(Qt::AlignCenter);
        unavailable->setWordWrap(true);
        layout->addWidget(unavailable);
        return;
    }
    layout->addWidget(engine_->view());
    // Loading from here on: the first load ends (or is refused) with loadFinished.
    loading_ = true;
    engine_->load(url);
}

MembershipWebView::~MembershipWebView() {
    // Stopping the flag wakes any pending stopWhenLate, so it does not act on a view being
    // destroyed.
    if (loadFinished_) {
        loadFinished_->stop();
    }
    // While the members its hooks use are still there.
    engine_.reset();
}

QWebEnginePage* MembershipWebView::page() const {
    return engine_ ? engine_->page() : nullptr;
}

void MembershipWebView::loadStarted() {
    if (loadFinished_) {
        loadFinished_->stop();
    }
    // Each load gets its own flag, so stopping a previous load's timer never cancels this one's.
    loadFinished_ = std::make_shared<platform::StopFlag>();
    auto watching = stopWhenLate(this, clock_, loadFinished_);
    // The first load already set loading_ in the constructor, so it emits no change here.
    if (!loading_) {
        loading_ = true;
        emit loadingChanged(true);
    }
}

void MembershipWebView::loadFinished() {
    if (loadFinished_) {
        loadFinished_->stop();
    }
    if (loading_) {
        loading_ = false;
        emit loadingChanged(false);
    }
}

QCoro::Task<> MembershipWebView::stopWhenLate(QPointer<MembershipWebView> view, platform::Clock& clock,
                                              std::shared_ptr<platform::StopFlag> finished) {
    auto sleeping = clock.sleepUnlessStopped(kLoadTimeout, finished);
    co_await std::move(sleeping);
    // Runs only when the sleep ran out, with the flag unset and the view still alive; engine_
    // exists because only the engine calls loadStarted.
    if (view && !finished->stopped()) {
        view->engine_->stop();
    }
}

}  // namespace vexilo::accountui
