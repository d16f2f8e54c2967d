/*
 * Builds the membership sheet: a window-modal dialog with a title row and close button, a divider,
 * and the membership web view taking the remaining height. The close button, the Cancel shortcut
 * and QDialog::reject all lead to the same close. The size is fixed once, at construction, from
 * the visible area of the parent window's screen.
 */
#include "app/account-ui/MembershipBrowserView.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/account-ui/MembershipPage.h"
#include "app/account-ui/MembershipWebView.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {
namespace {

// Falls back to the primary screen when there is no parent or its window has no screen. With no
// screen at all it returns nothing, and membershipSheetSize then gives its largest size.
std::optional<QRect> visibleArea(const QWidget* parent) {
    QScreen* screen = parent != nullptr ? parent->window()->screen() : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return std::nullopt;
    }
    return screen->availableGeometry();
}

}  // namespace

MembershipBrowserView::MembershipBrowserView(QUrl url, platform::Clock& clock, QWidget* parent)
    : QDialog(parent),
      webView_(new MembershipWebView(url, clock)),
      close_(new QPushButton(QStringLiteral("关闭"))) {
    setWindowTitle(QStringLiteral("会员与升级"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(14, 14, 14, 14);
    auto* title = new QLabel(QStringLiteral("会员与升级"));
    title->setFont(widgets::textStyleFont(widgets::TextStyle::Headline));
    titleBar->addWidget(title);
    titleBar->addStretch();
    // The button must not take Return from the page; Escape closes even while the page has the focus.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    // The shortcut belongs to the dialog, so it fires even when the web view holds the focus.
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, &QDialog::reject);
    titleBar->addWidget(close_);
    layout->addLayout(titleBar);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    // Stretch factor 1 gives all extra height to the web view.
    layout->addWidget(webView_, 1);

    // Computed only here, so moving the sheet to another screen later does not resize it.
    setFixedSize(membershipSheetSize(visibleArea(parent)));
}

}  // namespace vexilo::accountui
