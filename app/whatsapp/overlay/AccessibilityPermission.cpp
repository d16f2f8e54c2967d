/*
 * Gates features on accessibility trust and asks the user for it when trust is missing. Four hooks
 * (trust check, alert presentation, settings opener and application reveal) are taken from the
 * constructor, and each empty one falls back to a system default. require checks trust and, when
 * it is missing, shows one alert at a time and at most one automatic prompt until trust is seen,
 * then routes the chosen action to the settings and reveal hooks. While untrusted, start's
 * application-wide key filter turns Qt key events into flagsChanged, keyDown and keyUp events for
 * optionTaps_, calling onLocalActivation when that reports a match. stop undoes start, and the
 * destructor calls it.
 */
#include "app/whatsapp/overlay/AccessibilityPermission.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

#include "platform/desktop/SystemDesktop.h"

namespace vexilo::whatsapp {

using platform::desktop::KeyEventType;

namespace {

// Maps Qt modifiers to platform flags, with Alt becoming option and Meta becoming command. For
// example, Shift+Alt gives kShiftFlag|kOptionFlag.
std::uint64_t flagsOf(Qt::KeyboardModifiers modifiers) {
    using namespace platform::desktop;
    std::uint64_t flags = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        flags |= kShiftFlag;
    if (modifiers.testFlag(Qt::ControlModifier))
        flags |= kControlFlag;
    if (modifiers.testFlag(Qt::AltModifier))
        flags |= kOptionFlag;
    if (modifiers.testFlag(Qt::MetaModifier))
        flags |= kCommandFlag;
    return flags;
}

// True when a direct child is a visible window-modal window, that is, an open sheet. sheetWindow
// skips such windows so a second sheet is not stacked on them.
bool carriesSheet(const QWidget* window) {
    const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return std::any_of(children.begin(), children.end(), [](const QWidget* child) {
        return child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal;
    });
}

}  // namespace

// Each hook is replaced by its default when empty. Trust is sampled once at construction.
AccessibilityPermission::AccessibilityPermission(std::function<bool()> trusted, Present present,
                                                 std::function<void()> openSettings,
                                                 std::function<void()> revealApplication)
    : trusted_(trusted ? std::move(trusted)
                       : [] { return platform::desktop::systemAccessibilityTrust().isTrusted(); }),
      present_(present ? std::move(present) : &AccessibilityPermission::presentAlert),
      openSettings_(openSettings ? std::move(openSettings)
                                 : &AccessibilityPermission::requestAndOpenSettings),
      revealApplication_(revealApplication ? std::move(revealApplication)
                                           : &AccessibilityPermission::revealExecutable),
      authorizationKnown_(trusted_()) {}

AccessibilityPermission::~AccessibilityPermission() {
    stop();
}

// Returns true only when trusted right now, and clears the automatic-prompt mark so that a later
// loss of trust prompts again. When untrusted, it returns false without prompting if an alert is
// already up, or if this is an automatic request after an earlier automatic prompt; explicit
// requests skip only that second check. Both flags are set before present_ runs because
// presentAlert may call the completion at once.
bool AccessibilityPermission::require(const QString& reason, bool explicitRequest) {
    authorizationKnown_ = trusted_();
    if (authorizationKnown_) {
        automaticallyPrompted_ = false;
        return true;
    }
    if (presenting_ || (!explicitRequest && automaticallyPrompted_))
        return false;
    automaticallyPrompted_ = true;
    presenting_ = true;
    // QPointer makes a completion that arrives after destruction do nothing.
    QPointer<AccessibilityPermission> self(this);
    present_(reason, [self](Action action) {
        if (self == nullptr)
            return;
        self->presenting_ = false;
        // Revealing also opens settings first.
        if (action == Action::settings || action == Action::revealApplication)
            self->openSettings_();
        if (action == Action::revealApplication)
            self->revealApplication_();
    });
    return false;
}

void AccessibilityPermission::open() {
    openSettings_();
}

// Re-samples trust. Only when trusted does it clear the prompt mark and the tap state, and an
// untrusted result leaves both as they were.
void AccessibilityPermission::observeAuthorization() {
    authorizationKnown_ = trusted_();
    if (authorizationKnown_) {
        automaticallyPrompted_ = false;
        optionTaps_.reset();
    }
}

// A repeated call does nothing. Taps are reset whenever the application leaves the active state,
// so taps split across a loss of focus do not combine. That observer is connected only under a
// QGuiApplication.
void AccessibilityPermission::start() {
    if (monitoring_)
        return;
    monitoring_ = true;
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        resignObserver_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                                  [this](Qt::ApplicationState state) {
                                      if (state != Qt::ApplicationActive)
                                          optionTaps_.reset();
                                  });
    }
    if (auto* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

// Removes the filter and the connection only if start ran, and always resets the taps, so a second
// call changes nothing more.
void AccessibilityPermission::stop() {
    if (monitoring_) {
        if (auto* application = QCoreApplication::instance())
            application->removeEventFilter(this);
        disconnect(resignObserver_);
    }
    monitoring_ = false;
    optionTaps_.reset();
}

void AccessibilityPermission::handleLocal(KeyEventType type, std::int64_t code, std::uint64_t flags,
                                          double time) {
    // Once trusted, local key taps are ignored and their state is cleared.
    if (authorizationKnown_) {
        optionTaps_.reset();
        return;
    }
    if (optionTaps_.handle(type, code, flags, time) && onLocalActivation)
        onLocalActivation();
}

bool AccessibilityPermission::eventFilter(QObject* watched, QEvent* event) {
    // A key event reaches its window once, then each widget on its way up: the window's copy is the one.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) ||
        qobject_cast<QWindow*>(watched) == nullptr) {
        return false;
    }
    using namespace platform::desktop;
    // The type check above makes this cast a key event.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    // The timestamp in milliseconds becomes seconds, for example 1500 becomes 1.5.
    const double time = static_cast<double>(key->timestamp()) / 1000.0;
    // Alt is taken out so the option flag is added back only on a press, so an Alt release reports
    // only the other modifiers.
    const std::uint64_t others = flagsOf(key->modifiers() & ~Qt::AltModifier);
    switch (key->key()) {
        case Qt::Key_Alt:
        case Qt::Key_AltGr: {
            // Maps the native keysym to a key code, falling back to the left option key when it
            // has no mapping.
            const auto code = keyCodeForKeysym(key->nativeVirtualKey()).value_or(kLeftOptionKey);
            handleLocal(KeyEventType::flagsChanged, code, others | (press ? kOptionFlag : 0), time);
            break;
        }
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            // Other modifier keys go through as flagsChanged with code -1 and the full modifier
            // set.
            handleLocal(KeyEventType::flagsChanged, -1, flagsOf(key->modifiers()), time);
            break;
        default:
            handleLocal(press ? KeyEventType::keyDown : KeyEventType::keyUp, -1, flagsOf(key->modifiers()),
                        time);
    }
    // The filter never consumes an event.
    return false;
}

// presentAlert identifies the pressed button by its text, so these texts must stay identical to
// the ones it compares against.
std::unique_ptr<QMessageBox> AccessibilityPermission::makeAlert(const QString& reason) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Information);
    alert->setText(QStringLiteral("需要辅助功能授权"));
    alert->setInformativeText(
        reason +
        QStringLiteral("\n\n请在系统设置中开启 Vexilo。授权后会自动恢复本体功能。\n"
                       "若列表中没有此应用，点击“+”添加下方的应用，或选择“显示应用位置”后拖入。\n\n") +
        QCoreApplication::applicationFilePath());
    alert->addButton(QStringLiteral("前往授权"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    alert->addButton(QStringLiteral("显示应用位置"), QMessageBox::ActionRole);
    return alert;
}

// Prefers a top-level widget named "conversation" without a sheet, even a hidden one, since
// presentAlert shows it. Otherwise it takes the first visible plain window without a sheet, and
// returns nullptr when there is none.
QWidget* AccessibilityPermission::sheetWindow() {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->objectName() == QStringLiteral("conversation") && !carriesSheet(window))
            return window;
    }
    for (QWidget* window : windows) {
        if (window->isVisible() && window->windowType() == Qt::Window && !carriesSheet(window))
            return window;
    }
    return nullptr;
}

void AccessibilityPermission::presentAlert(const QString& reason, Completion completion) {
    QWidget* window = sheetWindow();
    // With no window to hold the alert, it goes straight to settings.
    if (window == nullptr) {
        completion(Action::settings);
        return;
    }
    // release hands the alert to its Qt parent, and WA_DeleteOnClose frees it when it closes.
    auto* alert = makeAlert(reason).release();
    alert->setParent(window, Qt::Dialog);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
    // A finish with no clicked button, or with any other button, counts as later. The alert is the
    // connection's context, so the connection ends with it.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, completion = std::move(completion)] {
        const QAbstractButton* clicked = alert->clickedButton();
        Action action = Action::later;
        if (clicked != nullptr && clicked->text() == QStringLiteral("前往授权"))
            action = Action::settings;
        if (clicked != nullptr && clicked->text() == QStringLiteral("显示应用位置"))
            action = Action::revealApplication;
        completion(action);
    });
    alert->open();
}

// The result of enable is discarded. The settings panel is launched only if gnome-control-center
// is found on the PATH.
void AccessibilityPermission::requestAndOpenSettings() {
    (void)platform::desktop::systemAccessibilityTrust().enable();
    const QString settings = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (!settings.isEmpty())
        QProcess::startDetached(settings, {QStringLiteral("universal-access")});
}

// Opens the executable's folder with xdg-open.
void AccessibilityPermission::revealExecutable() {
    const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

}  // namespace vexilo::whatsapp
