/// \file
/// The accessibility permission the WhatsApp features need: testing it, asking the user once per period
/// without it (or whenever they just asked for a feature), leading them to the settings that grant it, and,
/// while it is missing, still recognising the triple-Option shortcut inside our own windows.
/// Used on the main thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/whatsapp/overlay/TripleOptionTap.h"

class QMessageBox;
class QWidget;

namespace vexilo::whatsapp {

class AccessibilityPermission final : public QObject {
    Q_OBJECT
  public:
    enum class Action { settings, later, revealApplication };
    using Completion = std::function<void(Action)>;
    using Present = std::function<void(const QString& reason, Completion completion)>;

    /// Absent closures take the built-in behaviours: the session's trust test, the alert as a sheet,
    /// enabling accessibility and opening the system's settings for it, showing our executable's folder.
    explicit AccessibilityPermission(std::function<bool()> trusted = {}, Present present = {},
                                     std::function<void()> openSettings = {},
                                     std::function<void()> revealApplication = {});
    ~AccessibilityPermission() override;

    /// Tests trust; when missing, presents the request with `reason` unless one is on screen, or unless the
    /// request is not `explicitRequest` and one was already presented since trust was last seen.
    bool require(const QString& reason, bool explicitRequest);
    /// Leads to the settings at once, without the alert.
    void open();
    /// Re-tests trust; once it is seen, automatic requests and the shortcut's count start over.
    void observeAuthorization();
    /// Watches our own windows' key events and our application losing the focus; a second start does
    /// nothing.
    void start();
    void stop();
    /// One key event through the shortcut decision of the local watch.
    void handleLocal(platform::desktop::KeyEventType type, std::int64_t code, std::uint64_t flags,
                     double time);

    /// Called when the shortcut completes while not trusted.
    std::function<void()> onLocalActivation;

    bool authorizationKnown() const { return authorizationKnown_; }
    bool automaticallyPrompted() const { return automaticallyPrompted_; }
    bool presenting() const { return presenting_; }
    bool monitoring() const { return monitoring_; }

    /// The request's alert, not shown.
    static std::unique_ptr<QMessageBox> makeAlert(const QString& reason);
    /// The window that carries the alert: the one named "conversation", else the first visible ordinary
    /// top-level window, either only without an alert already on it.
    static QWidget* sheetWindow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static void presentAlert(const QString& reason, Completion completion);
    static void requestAndOpenSettings();
    static void revealExecutable();

    std::function<bool()> trusted_;
    Present present_;
    std::function<void()> openSettings_;
    std::function<void()> revealApplication_;
    bool authorizationKnown_ = false;
    bool automaticallyPrompted_ = false;
    bool presenting_ = false;
    bool monitoring_ = false;
    QMetaObject::Connection resignObserver_;
    TripleOptionTap optionTaps_;
};

}  // namespace vexilo::whatsapp
