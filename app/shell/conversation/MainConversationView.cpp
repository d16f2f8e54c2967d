/*
 * Builds the main window: an account area until a profile that needs no password change is set,
 * then a conversation area with a control row (start or stop, remote language picker, pin, export,
 * settings), the caption view, a status row and an error row. `refresh` re-reads the controller's
 * running, busy, status, error and caption state on each of its signals, sets what is shown and
 * enabled, and asks `fit_` for the height that matches. The picker is rebuilt from the detected
 * remote language and the settings, guarded by `refreshingPicker_` while it is filled. Pinning is
 * held by the shared `pinning_`: the pin button only toggles it, and its signal updates the window
 * level and the button.
 */
#include "app/shell/conversation/MainConversationView.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/session/NativeAppController.h"
#include "app/shell/conversation/ConversationLanguage.h"
#include "app/shell/conversation/LocalCaptionView.h"
#include "app/shell/windows/CompatibleSettingsButton.h"
#include "app/shell/windows/ConversationWindowLevel.h"
#include "app/shell/windows/ConversationWindowPinning.h"
#include "app/shell/windows/SettingsWindowFit.h"
#include "app/widgets/LineLimitedLabel.h"
#include "app/widgets/ShellStyle.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::shell {

namespace {

const QString pickerTooltip =
    QStringLiteral("对方语言：自动检测前先将我的发言译为英语，识别对方语言后自动切换；也可手动选择。");

// A sunken horizontal line between the rows of the conversation area.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The same text serves as tooltip and accessible name, for buttons that show only an icon.
void describe(QWidget& widget, const QString& text) {
    widget.setToolTip(text);
    widget.setAccessibleName(text);
}

// Fixed square size, which `paintDot` relies on to make the corner radius half the width.
QWidget* dot(int size) {
    auto* widget = new QWidget;
    widget->setFixedSize(size, size);
    return widget;
}

// Radius half the width makes a circle: a 6 pixel dot gets a 3 pixel radius.
void paintDot(QWidget& widget, const QColor& colour) {
    widget.setStyleSheet(QStringLiteral("background-color: %1; border-radius: %2px;")
                             .arg(colour.name())
                             .arg(widget.width() / 2));
}

}  // namespace

MainConversationView::MainConversationView(session::NativeAppController& controller,
                                           ConversationWindowPinning& pinning,
                                           widgets::WindowPlatform& windowPlatform,
                                           ConversationWindowParts parts, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      pinning_(pinning),
      parts_(std::move(parts)),
      level_(new ConversationWindowLevel(*this, windowPlatform)),
      fit_(new SettingsWindowFit(*this)),
      accountArea_(new QScrollArea),
      conversationArea_(nullptr) {
    setWindowTitle(QStringLiteral("Vexilo"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (parts_.banner != nullptr) {
        layout->addWidget(parts_.banner);
    }

    // `accountArea_` was created as a QScrollArea in the initializer, so this cast recovers that
    // type.
    auto* accountScroll = static_cast<QScrollArea*>(accountArea_);
    accountScroll->setWidgetResizable(true);
    accountScroll->setFrameShape(QFrame::NoFrame);
    auto* accountContent = new QWidget;
    auto* accountLayout = new QVBoxLayout(accountContent);
    accountLayout->setContentsMargins(24, 24, 24, 24);
    // Each part is optional; a missing factory leaves its place empty.
    if (parts_.makeAccountPanel) {
        accountLayout->addWidget(parts_.makeAccountPanel());
    }
    // The stretch keeps the account panel at the top of the scrolled area.
    accountLayout->addStretch();
    accountScroll->setWidget(accountContent);
    layout->addWidget(accountArea_, 1);

    conversationArea_ = buildConversationArea();
    // Both areas take stretch 1; `refresh` shows only one of them.
    layout->addWidget(conversationArea_, 1);

    // The level starts from the current pinning, before any change signal.
    level_->setPinned(pinning_.pinned());
    connect(&pinning_, &ConversationWindowPinning::pinnedChanged, this, [this](bool pinned) {
        level_->setPinned(pinned);
        refreshPin();
    });
    using session::NativeAppController;
    for (auto changed : {&NativeAppController::runningChanged, &NativeAppController::busyChanged,
                         &NativeAppController::statusChanged, &NativeAppController::errorChanged,
                         &NativeAppController::localCaptionTurnsChanged}) {
        // Every one of these state changes re-runs the whole `refresh`.
        connect(&controller_, changed, this, &MainConversationView::refresh);
    }
    connect(&controller_, &NativeAppController::runningChanged, this, [this] {
        if (controller_.running()) {
            // Once a session runs, the caption list stays shown; nothing here sets this back to
            // false, so it remains after the session stops.
            expandedConversation_ = true;
            refresh();
        }
    });
    // The picker's entries depend on the settings and the detected remote language, so either
    // change rebuilds it.
    connect(&controller_, &NativeAppController::settingsChanged, this, &MainConversationView::refreshPicker);
    connect(&controller_, &NativeAppController::detectedRemoteLanguageChanged, this,
            &MainConversationView::refreshPicker);
    // The initial state is drawn once, since the signals above only fire on later changes.
    refreshPicker();
    refreshPin();
    refresh();
}

MainConversationView::~MainConversationView() = default;

QWidget* MainConversationView::buildConversationArea() {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (parts_.makeAccountHeader) {
        layout->addWidget(parts_.makeAccountHeader());
    }
    layout->addWidget(divider());
    layout->addWidget(buildControlRow());
    layout->addWidget(divider());
    captions_ = new LocalCaptionView(controller_);
    // The caption view takes all spare height in the conversation area.
    layout->addWidget(captions_, 1);
    // Kept so `refresh` can hide this divider together with the captions.
    captionDivider_ = divider();
    layout->addWidget(captionDivider_);
    layout->addWidget(buildStatusRow());
    layout->addWidget(buildErrorRow());
    return area;
}

QWidget* MainConversationView::buildControlRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);

    startButton_ = new QPushButton;
    startButton_->setMinimumWidth(74);
    // Default button, so Enter in the window starts or stops.
    startButton_->setDefault(true);
    connect(startButton_, &QPushButton::clicked, this, [this] {
        // Decided when it runs, so the button returns at once.
        QTimer::singleShot(0, this, [this] { startOrStop(); });
    });
    layout->addWidget(startButton_);

    picker_ = new QComboBox;
    picker_->setFixedWidth(110);
    picker_->setAccessibleName(QStringLiteral("对方语言"));
    picker_->setToolTip(pickerTooltip);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // Choices made while `refreshPicker` fills the list are ignored; a user choice is stored
        // and the picker rebuilt to show the stored selection.
        if (!refreshingPicker_) {
            controller_.set("remote_language", picker_->itemData(index).toString().toStdString());
            refreshPicker();
        }
    });
    layout->addWidget(picker_);
    layout->addStretch();

    pinButton_ = new QPushButton;
    pinButton_->setCheckable(true);
    // A click only toggles the shared pinning; its signal then sets the checked state and icon
    // through `refreshPin`.
    connect(pinButton_, &QPushButton::clicked, this, [this] { pinning_.setPinned(!pinning_.pinned()); });
    layout->addWidget(pinButton_);

    exportButton_ = new QPushButton;
    exportButton_->setIcon(widgets::symbolIcon("square.and.arrow.up", palette().color(QPalette::ButtonText)));
    describe(*exportButton_, QStringLiteral("导出对话记录"));
    connect(exportButton_, &QPushButton::clicked, this, [this] {
        // With no export function the button does nothing.
        if (parts_.exportRecord) {
            parts_.exportRecord();
        }
    });
    layout->addWidget(exportButton_);

    settingsButton_ = new CompatibleSettingsButton(QString(), parts_.openSettings);
    settingsButton_->setIcon(widgets::symbolIcon("gearshape", palette().color(QPalette::ButtonText)));
    describe(*settingsButton_, QStringLiteral("设置"));
    layout->addWidget(settingsButton_);
    return row;
}

QWidget* MainConversationView::buildStatusRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(7);
    statusDot_ = dot(6);
    status_ = new widgets::LineLimitedLabel(2);
    auto* busy = new QProgressBar;
    // A range of 0 to 0 makes Qt show an indeterminate busy bar.
    busy->setRange(0, 0);
    busy->setFixedSize(16, 16);
    busy->setTextVisible(false);
    busyIndicator_ = busy;
    layout->addWidget(statusDot_, 0, Qt::AlignVCenter);
    layout->addWidget(status_, 1);
    layout->addWidget(busyIndicator_);
    return row;
}

QWidget* MainConversationView::buildErrorRow() {
    errorRow_ = new QWidget;
    errorRow_->setAutoFillBackground(true);
    QPalette palette = errorRow_->palette();
    // Orange at 10% opacity behind the error text.
    palette.setColor(QPalette::Window,
                     widgets::withOpacity(widgets::namedColour(widgets::NamedColour::Orange), 0.1));
    errorRow_->setPalette(palette);
    auto* layout = new QHBoxLayout(errorRow_);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* icon = new QLabel;
    icon->setPixmap(widgets::symbolIcon("exclamationmark.triangle.fill", QColor(255, 149, 0)).pixmap(14, 14));
    errorText_ = new QLabel;
    errorText_->setWordWrap(true);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    dismissError_ = new QPushButton;
    dismissError_->setFlat(true);
    dismissError_->setIcon(widgets::symbolIcon("xmark", this->palette().color(QPalette::ButtonText)));
    // Clearing the controller's error fires its change signal, and `refresh` then hides this row.
    connect(dismissError_, &QPushButton::clicked, this, [this] { controller_.setError(std::nullopt); });
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(errorText_, 1, Qt::AlignTop);
    layout->addWidget(dismissError_, 0, Qt::AlignTop);
    return errorRow_;
}

void MainConversationView::setProfile(std::optional<account::PlatformProfile> profile) {
    profile_ = std::move(profile);
    refresh();
}

void MainConversationView::setUpdateOffered(bool offered) {
    updateOffered_ = offered;
    refresh();
}

bool MainConversationView::conversationShown() const {
    // No profile, or one that must change its password, keeps the account area shown instead.
    return profile_ && !profile_->mustChangePassword;
}

bool MainConversationView::captionListShown() const {
    // The caption list shows once a session has run, while one runs, or while captions remain.
    return expandedConversation_ || controller_.running() || !controller_.localCaptionTurns().empty();
}

int MainConversationView::preferredHeight() const {
    // The height depends on the same three flags that decide what is shown.
    return ConversationHeight{conversationShown(), captionListShown(), updateOffered_}.preferred();
}

void MainConversationView::refresh() {
    const bool conversation = conversationShown();
    accountArea_->setVisible(!conversation);
    conversationArea_->setVisible(conversation);

    const bool running = controller_.running();
    const bool busy = controller_.busy();
    startButton_->setText(running ? QStringLiteral("结束同译") : QStringLiteral("开始同译"));
    startButton_->setIcon(widgets::symbolIcon(running ? "stop.fill" : "play.fill",
                                              startButton_->palette().color(QPalette::ButtonText)));
    // Starting needs an idle controller and the conversation area on screen.
    startButton_->setEnabled(!busy && conversation);
    picker_->setEnabled(!busy);

    captions_->setVisible(captionListShown());
    captionDivider_->setVisible(captionListShown());
    paintDot(*statusDot_, running ? QColor(52, 199, 89) : palette().color(QPalette::PlaceholderText));
    status_->setFullText(QString::fromStdString(controller_.status()));
    busyIndicator_->setVisible(busy);
    const auto& error = controller_.error();
    errorRow_->setVisible(error.has_value());
    errorText_->setText(error ? QString::fromStdString(*error) : QString());

    // The window height follows the visibility chosen above, so this comes last.
    fit_->setHeight(preferredHeight());
}

void MainConversationView::refreshPicker() {
    // While the list is rebuilt, the activated handler ignores any selection.
    refreshingPicker_ = true;
    picker_->clear();
    for (const LanguagePickerEntry& entry : languagePickerEntries(controller_.detectedRemoteLanguage())) {
        picker_->addItem(entry.text, QString::fromStdString(entry.tag));
    }
    picker_->setCurrentIndex(
        std::max(0, picker_->findData(QString::fromStdString(languageSelection(controller_.settings())))));
    refreshingPicker_ = false;
}

void MainConversationView::refreshPin() {
    const bool pinned = pinning_.pinned();
    pinButton_->setChecked(pinned);
    pinButton_->setIcon(pinned ? widgets::symbolIcon("pin.fill", palette().color(QPalette::Highlight))
                               : widgets::symbolIcon("pin", palette().color(QPalette::ButtonText)));
    describe(*pinButton_, pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶窗口"));
}

void MainConversationView::startOrStop() {
    // Chosen when the posted call runs, from the running state at that moment; a missing action
    // does nothing.
    const auto& action = controller_.running() ? parts_.stop : parts_.start;
    if (action) {
        action();
    }
}

}  // namespace vexilo::shell
