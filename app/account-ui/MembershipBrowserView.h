/// \file
/// The sheet "会员与升级": its title bar with "关闭" (Escape closes too) over the membership web view, sized
/// once from the visible area of its window's screen.
#pragma once

#include <QDialog>
#include <QUrl>

#include "vexilo/platform/Clock.h"

class QPushButton;

namespace vexilo::accountui {

class MembershipWebView;

class MembershipBrowserView final : public QDialog {
    Q_OBJECT

  public:
    /// Window-modal over `parent`'s window; `clock` must outlive the sheet.
    MembershipBrowserView(QUrl url, platform::Clock& clock, QWidget* parent);

    MembershipWebView* webView() const { return webView_; }
    QPushButton* closeButton() const { return close_; }

  private:
    MembershipWebView* webView_;
    QPushButton* close_;
};

}  // namespace vexilo::accountui
