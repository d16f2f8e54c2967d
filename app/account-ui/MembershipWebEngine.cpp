// libvexilo_membership_web.so: the web engine's part of the membership view, the only code of the program
// that links Qt WebEngine.
#include "app/account-ui/MembershipWebEngine.h"

#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

namespace vexilo::accountui {
namespace {

/// Decides every navigation, of every frame, through the view's rule; opens no windows.
class MembershipWebPage final : public QWebEnginePage {
  public:
    MembershipWebPage(std::function<bool(const QUrl&)> allowNavigation, QWebEngineProfile* profile)
        : QWebEnginePage(profile), allowNavigation_(std::move(allowNavigation)) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return allowNavigation_(url);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

  private:
    std::function<bool(const QUrl&)> allowNavigation_;
};

class WebEngineParts final : public MembershipWebEngine {
  public:
    explicit WebEngineParts(Hooks hooks)
        // Without a storage name the profile is off the record: nothing is written under HOME.
        : profile_(std::make_unique<QWebEngineProfile>()),
          page_(new MembershipWebPage(std::move(hooks.allowNavigation), profile_.get())),
          view_(new QWebEngineView) {
        QObject::connect(profile_.get(), &QWebEngineProfile::downloadRequested, profile_.get(),
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
        view_->setPage(page_);
        QObject::connect(page_, &QWebEnginePage::loadStarted, page_, std::move(hooks.loadStarted));
        QObject::connect(page_, &QWebEnginePage::loadFinished, page_, std::move(hooks.loadFinished));
    }
    ~WebEngineParts() override {
        delete view_;
        delete page_;
    }
    WebEngineParts(const WebEngineParts&) = delete;
    WebEngineParts& operator=(const WebEngineParts&) = delete;

    QWidget* view() const override { return view_; }
    QWebEnginePage* page() const override { return page_; }
    void load(const QUrl& url) override { page_->load(url); }
    void stop() override { page_->triggerAction(QWebEnginePage::Stop); }

  private:
    std::unique_ptr<QWebEngineProfile> profile_;
    QWebEnginePage* page_;
    QWebEngineView* view_;
};

}  // namespace
}  // namespace vexilo::accountui

extern "C" __attribute__((visibility("default"))) vexilo::accountui::MembershipWebEngine*
vexilo_make_membership_web_engine(vexilo::accountui::MembershipWebEngine::Hooks hooks) {
    return new vexilo::accountui::WebEngineParts(std::move(hooks));
}
static_assert(
    std::is_same_v<decltype(&vexilo_make_membership_web_engine), vexilo::accountui::MakeMembershipWebEngine>);
