/*
 * Builds the settings view: an error banner, a slot holding the tab bar and page area, a divider,
 * and a status footer. The tabs come from the profile's allowed tabs, and a change of tab identity
 * rebuilds bar and page. select and showPage swap the page, building it from an embedded factory
 * or from the capture and caption cards. Each page reports its measured height, which is stored
 * per tab and combined with a limit from the screen to size the page area. A layout request
 * schedules one deferred measurement of the whole view, and windowHeightChanged fires only when
 * that height differs.
 */
#include "app/shell/settings/ControlView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/session/NativeAppController.h"
#include "app/shell/settings/AccountProfileSource.h"
#include "app/shell/settings/ControlSection.h"
#include "app/shell/settings/SettingsPage.h"
#include "app/shell/settings/SettingsPages.h"
#include "app/widgets/ShellStyle.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::shell {

namespace {

QFont captionFont(QFont font) {
    // The font shrinks to 85 percent of its point size.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

/// An embedded view in its card, or the empty card while no factory builds it.
std::vector<QWidget*> embeddedCard(const std::function<QWidget*()>& factory) {
    // The factory runs on each page build; without one, the card is empty. The result always holds
    // a single card.
    return {new ControlSection(factory ? factory() : nullptr)};
}

}  // namespace

/// The page area: as tall as the page asks, within the area's limits, but shorter when the window is held
/// lower than the whole content (a short screen); the page then scrolls inside.
class PageArea final : public QWidget {
  public:
    void setPreferredHeight(int height) {
        preferredHeight_ = height;
        // The maximum height stops the area growing past its preference; the zero minimum hint
        // lets a short window shrink it.
        setMaximumHeight(height);
        // Tells the enclosing layout that the size hint changed.
        updateGeometry();
    }
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), preferredHeight_}; }
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }

  private:
    int preferredHeight_ = 0;
};

ControlView::ControlView(session::NativeAppController& controller, AccountProfileSource& profile,
                         SettingsPageFactories factories, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      profile_(profile),
      factories_(std::move(factories)),
      identity_(tabIdentity(profile.profile())),
      tabsSlot_(new QVBoxLayout) {
    // The banner and footer must exist before refreshErrorAndStatus runs at the end of the
    // constructor, because it writes to their labels and dot.
    errorBanner_ = buildErrorBanner();
    // A vertical Maximum policy keeps the view from growing taller than its size hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(errorBanner_);
    tabsSlot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(tabsSlot_);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(buildStatusFooter());

    connect(&profile_, &AccountProfileSource::profileChanged, this, &ControlView::followProfile);
    using session::NativeAppController;
    // Error, status, and running changes all refresh the banner and footer together.
    for (auto changed : {&NativeAppController::errorChanged, &NativeAppController::statusChanged,
                         &NativeAppController::runningChanged}) {
        connect(&controller_, changed, this, &ControlView::refreshErrorAndStatus);
    }
    // Builds the first tab bar and page; tabsArea_ is still null here, so nothing is torn down.
    rebuildTabs();
    refreshErrorAndStatus();
}

TextSetting ControlView::string(std::string key, QString fallback) const {
    // Binds a text setting to the controller under `key`, with `fallback` as its default text.
    return {controller_, std::move(key), std::move(fallback)};
}

BoolSetting ControlView::boolean(std::string key) const {
    return {controller_, std::move(key)};
}

QWidget* ControlView::buildErrorBanner() {
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("settings-error"));
    banner->setAutoFillBackground(true);
    QPalette palette = banner->palette();
    palette.setColor(QPalette::Window,
                     widgets::withOpacity(widgets::namedColour(widgets::NamedColour::Orange), 0.09));
    banner->setPalette(palette);
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* icon = new QLabel;
    icon->setPixmap(widgets::symbolIcon("exclamationmark.triangle.fill",
                                        widgets::namedColour(widgets::NamedColour::Orange))
                        .pixmap(14, 14));
    errorText_ = new QLabel;
    errorText_->setWordWrap(true);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* dismiss = new QPushButton(QStringLiteral("关闭"));
    dismiss->setFlat(true);
    // Clears the controller's error only; the banner's visibility is set in refreshErrorAndStatus.
    connect(dismiss, &QPushButton::clicked, this, [this] { controller_.setError(std::nullopt); });
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(errorText_, 1, Qt::AlignTop);
    layout->addWidget(dismiss, 0, Qt::AlignTop);
    return banner;
}

QWidget* ControlView::buildStatusFooter() {
    auto* footer = new QWidget;
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(8);
    statusDot_ = new QWidget;
    // A 7 by 7 square; the 3px radius set in refreshErrorAndStatus rounds it.
    statusDot_->setFixedSize(7, 7);
    statusText_ = new QLabel;
    statusText_->setFont(captionFont(statusText_->font()));
    statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette palette = statusText_->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    statusText_->setPalette(palette);
    layout->addWidget(statusDot_, 0, Qt::AlignVCenter);
    layout->addWidget(statusText_);
    layout->addStretch();
    return footer;
}

/// A change of the tab identity (another user, a sign-out, a password change demanded or done, the manager
/// role gained or lost) starts again on the account tab with tabs and pages built anew; so losing the
/// manager role on the team page also returns to the account page.
void ControlView::followProfile() {
    const QString identity = tabIdentity(profile_.profile());
    if (identity == identity_) {
        // The same identity keeps the current tab and page.
        return;
    }
    identity_ = identity;
    // The stored choice returns to the account tab, which the new tabs then show.
    selectedTab_ = NativeSettingsTab::account;
    rebuildTabs();
}

void ControlView::rebuildTabs() {
    if (tabsArea_ != nullptr) {
        // Later: the change may come from a page's own control, still on the stack.
        tabsArea_->hide();
        tabsSlot_->removeWidget(tabsArea_);
        tabsArea_->deleteLater();
    }
    // The old page lives inside the old tabs area and goes with it, so the pointer is dropped for
    // showPage to build anew.
    page_ = nullptr;
    tabButtons_.clear();

    tabsArea_ = new QWidget;
    auto* layout = new QVBoxLayout(tabsArea_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 8);
    barLayout->setSpacing(4);
    barLayout->addStretch();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // Buttons exist only for the tabs this profile allows, in allowedTabs order.
    for (const NativeSettingsTab tab : allowedTabs(profile_.profile())) {
        auto* button = new QToolButton;
        button->setObjectName(
            QStringLiteral("settings-tab-") +
            QString::fromUtf8(caseName(tab).data(), static_cast<qsizetype>(caseName(tab).size())));
        button->setText(title(tab));
        button->setAccessibleName(title(tab));
        // The tab is stored as an int and read back by refreshTabButtons to decide which button is
        // checked.
        button->setProperty("settingsTab", static_cast<int>(tab));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFont(captionFont(button->font()));
        QIcon icon = widgets::symbolIcon(symbol(tab), secondary);
        // The icon is drawn in the secondary colour normally and in the primary colour when the
        // button is checked (QIcon::On).
        icon.addPixmap(widgets::symbolIcon(symbol(tab), primary).pixmap(18, 18), QIcon::Normal, QIcon::On);
        button->setIcon(icon);
        button->setIconSize(QSize(18, 18));
        button->setMinimumSize(68, 48);
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 8px; padding: 0 3px; "
                           "color: %1; background: transparent; }"
                           "QToolButton:checked { color: %2; background: %3; }")
                .arg(secondary.name(), primary.name(),
                     widgets::withOpacity(palette().color(QPalette::Highlight), 0.09).name(QColor::HexArgb)));
        // Clicks go through select, which refuses tabs the profile does not allow.
        connect(button, &QToolButton::clicked, this, [this, tab] { select(tab); });
        barLayout->addWidget(button);
        tabButtons_.push_back(button);
    }
    barLayout->addStretch();
    layout->addWidget(bar);
    // A fresh page area each rebuild; the previous one was inside the discarded tabs area.
    pageArea_ = new PageArea;
    auto* pageLayout = new QVBoxLayout(pageArea_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageArea_);
    tabsSlot_->addWidget(tabsArea_);
    tabsArea_->show();
    // page_ is null here, so showPage always builds the page.
    showPage();
}

NativeSettingsTab ControlView::shownTab() const {
    // Which tab is shown is what safeSelection makes of the stored choice against the currently
    // allowed tabs; selectedTab_ itself is left unchanged.
    return safeSelection(selectedTab_, allowedTabs(profile_.profile()));
}

void ControlView::select(NativeSettingsTab tab) {
    // A tab is taken only when safeSelection returns it unchanged; otherwise the call leaves both
    // the choice and the page as they are.
    if (safeSelection(tab, allowedTabs(profile_.profile())) != tab) {
        return;
    }
    selectedTab_ = tab;
    showPage();
}

void ControlView::showPage() {
    const NativeSettingsTab tab = shownTab();
    // When the same tab is already built, the page is kept and only the buttons and size are
    // refreshed.
    if (page_ == nullptr || page_->tab() != tab) {
        if (page_ != nullptr) {
            page_->hide();
            pageArea_->layout()->removeWidget(page_);
            // The old page is hidden and detached at once, but deleted from the event loop.
            page_->deleteLater();
        }
        page_ = makePage(tab);
        pageArea_->layout()->addWidget(page_);
        page_->show();  // at once, not from the event loop, so the page is there when this returns
    }
    refreshTabButtons();
    sizePageArea();
}

SettingsPage* ControlView::makePage(NativeSettingsTab tab) {
    std::vector<QWidget*> cards;
    switch (tab) {
        case NativeSettingsTab::account:
            cards = embeddedCard(factories_.account);
            break;
        case NativeSettingsTab::team:
            cards = embeddedCard(factories_.team);
            break;
        case NativeSettingsTab::capture:
            cards = captureCards(*this, controller_);
            break;
        case NativeSettingsTab::captions:
            cards = captionCards(*this, controller_);
            break;
        case NativeSettingsTab::whatsapp:
            cards = embeddedCard(factories_.whatsapp);
            break;
        case NativeSettingsTab::browser:
            cards = embeddedCard(factories_.browser);
            break;
    }
    auto* page = new SettingsPage(tab, cards);
    // Each new page is connected, so its measured heights reach recordPageHeight.
    connect(page, &SettingsPage::heightMeasured, this, &ControlView::recordPageHeight);
    return page;
}

void ControlView::refreshTabButtons() {
    const NativeSettingsTab shown = shownTab();
    for (QToolButton* button : tabButtons_) {
        const bool selected = button->property("settingsTab").toInt() == static_cast<int>(shown);
        button->setChecked(selected);
        button->setAccessibleDescription(selected ? QStringLiteral("已选择") : QString());
    }
}

void ControlView::recordPageHeight(NativeSettingsTab tab, int height) {
    // Heights are kept per tab, so returning to a tab reuses its last measured height until it
    // reports again.
    pageHeights_[tab] = height;
    sizePageArea();
}

int ControlView::pageAreaHeight() const {
    const QScreen* screen = this->screen();
    const auto available =
        screen != nullptr ? std::optional(screen->availableGeometry().height()) : std::nullopt;
    // The height is looked up under selectedTab_; if none is recorded, nullopt goes to
    // shell::pageAreaHeight.
    const auto measured = pageHeights_.find(selectedTab_);
    return shell::pageAreaHeight(
        measured != pageHeights_.end() ? std::optional(measured->second) : std::nullopt,
        pageAreaLimit(available));
}

void ControlView::sizePageArea() {
    pageArea_->setPreferredHeight(pageAreaHeight());
}

void ControlView::refreshErrorAndStatus() {
    const auto& error = controller_.error();
    errorBanner_->setVisible(error.has_value());
    errorText_->setText(error ? QString::fromStdString(*error) : QString());
    // The dot is green while running and in the placeholder colour otherwise.
    const QColor dot = controller_.running() ? widgets::namedColour(widgets::NamedColour::Green)
                                             : palette().color(QPalette::PlaceholderText);
    statusDot_->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 3px;").arg(dot.name()));
    statusText_->setText(QString::fromStdString(controller_.status()));
}

bool ControlView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // The event still reaches QWidget::event below, so normal layout handling is untouched.
        requestWindowMeasurement();
    }
    return QWidget::event(event);
}

void ControlView::requestWindowMeasurement() {
    // Coalesces requests: while one measurement is pending, further layout requests add nothing.
    if (windowMeasurementPending_) {
        return;
    }
    windowMeasurementPending_ = true;
    // The zero-delay timer runs after the current events, once the layouts have settled. With this
    // as its context, it is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        windowMeasurementPending_ = false;
        const QLayout* whole = layout();
        // For a layout whose height depends on width, such as one with word-wrapped labels, the
        // height is taken at the current width; otherwise the total size hint is used.
        const int height = whole->hasHeightForWidth() ? whole->totalHeightForWidth(width())
                                                      : whole->totalSizeHint().height();
        // Equal heights emit nothing, so repeated layout passes do not resize the window again.
        if (height != windowHeight_) {
            windowHeight_ = height;
            emit windowHeightChanged(height);
        }
    });
}

}  // namespace vexilo::shell
