#include "app/account-ui/MembershipWebView.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/account-ui/MembershipPage.h"

namespace vexilo::accountui {
namespace {

/// Decides every navigation, of every frame, by the membership rule; opens no windows.
class MembershipWebPage final : public QWebEnginePage {
  public:
    MembershipWebPage(QUrl origin, QWebEngineProfile* profile) : QWebEnginePage(profile), origin_(std::move(origin)) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return membershipNavigationAllowed(origin_, url);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  private:
    QUrl origin_;
};

}  // namespace

MembershipWebView::MembershipWebView(QUrl url, platform::Clock& clock, QWidget* parent)
    : QWidget(parent),
      origin_(url),
      clock_(clock),
      // Without a storage name the profile is off the record: nothing is written under HOME.
      profile_(std::make_unique<QWebEngineProfile>()),
      page_(new MembershipWebPage(url, profile_.get())),
      view_(new QWebEngineView) {
    connect(profile_.get(), &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    view_->setPage(page_);
    connect(page_, &QWebEnginePage::loadStarted, this, &MembershipWebView::loadStarted);
    connect(page_, &QWebEnginePage::loadFinished, this, &MembershipWebView::loadFinished);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Loading from here on: the first load ends (or is refused) with loadFinished.
    loading_ = true;
    page_->load(url);
}

MembershipWebView::~MembershipWebView() {
    if (loadFinished_) {
        loadFinished_->stop();
    }
    delete view_;
    delete page_;
}

QWebEnginePage* MembershipWebView::page() const {
    return page_;
}

void MembershipWebView::loadStarted() {
    if (loadFinished_) {
        loadFinished_->stop();
    }
    loadFinished_ = std::make_shared<platform::StopFlag>();
    auto watching = stopWhenLate(this, clock_, loadFinished_);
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
    if (view && !finished->stopped()) {
        view->page_->triggerAction(QWebEnginePage::Stop);
    }
}

}  // namespace vexilo::accountui
