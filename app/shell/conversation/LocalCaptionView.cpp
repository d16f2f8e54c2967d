/*
 * Shows the controller's caption turns under a header. Three controller signals trigger refresh,
 * which updates the header texts and chooses between the placeholder and the table. The table is
 * created on the first non-empty refresh and deleted when the turns become empty. The table
 * reports whether it follows the newest row through a callback, and the view shows "回到最新" only
 * while it does not. A click increments followRequest_ and passes the new value to the table's
 * update.
 */
#include "app/shell/conversation/LocalCaptionView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/session/NativeAppController.h"
#include "app/shell/conversation/LocalTranscriptTable.h"

namespace vexilo::shell {

namespace {

// Bold version of the widget's font, for titles.
QFont headlineFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setBold(true);
    return font;
}

// Caption size, 85 % of the widget's font.
QFont captionFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// Gives the label the palette's placeholder colour as its text colour, for secondary text.
void makeSecondary(QLabel& label) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label.setPalette(palette);
}

}  // namespace

// The children are created without a parent and are reparented to this view when added to its
// layouts.
LocalCaptionView::LocalCaptionView(session::NativeAppController& controller, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      title_(new QLabel),
      count_(new QLabel),
      latestButton_(new QPushButton(QStringLiteral("回到最新"))),
      content_(new QVBoxLayout),
      placeholder_(new QWidget),
      placeholderTitle_(new QLabel),
      placeholderStatus_(new QLabel) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A widget of its own, so the header spaces its items by the style like every other row, not by the
    // outer stack's 0.
    auto* headerRow = new QWidget;
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(16, 10, 16, 10);
    title_->setFont(headlineFont(*this));
    count_->setFont(captionFont(*this));
    makeSecondary(*count_);
    header->addWidget(title_);
    header->addWidget(count_);
    header->addStretch();
    header->addWidget(latestButton_);
    // Starts hidden because following the latest row is the initial state.
    latestButton_->hide();
    layout->addWidget(headerRow);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* lines = new QVBoxLayout(placeholder_);
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(8);
    placeholderTitle_->setFont(headlineFont(*this));
    auto* help = new QLabel(QStringLiteral("双方原文与译文会持续保留，可随时向上滚动回看。"));
    help->setWordWrap(true);
    makeSecondary(*help);
    placeholderStatus_->setFont(captionFont(*this));
    placeholderStatus_->setWordWrap(true);
    makeSecondary(*placeholderStatus_);
    lines->addWidget(placeholderTitle_);
    lines->addWidget(help);
    lines->addWidget(placeholderStatus_);
    lines->addStretch();
    // The placeholder is the first item in content_, and the table is added after it with stretch
    // 1.
    content_->addWidget(placeholder_);
    layout->addLayout(content_, 1);

    // Each click passes a new followRequest_ value to the table's update.
    connect(latestButton_, &QPushButton::clicked, this, [this] {
        ++followRequest_;
        showRows();
    });
    using session::NativeAppController;
    connect(&controller_, &NativeAppController::localCaptionTurnsChanged, this, &LocalCaptionView::refresh);
    connect(&controller_, &NativeAppController::runningChanged, this, &LocalCaptionView::refresh);
    connect(&controller_, &NativeAppController::statusChanged, this, &LocalCaptionView::refresh);
    // Initial texts and placeholder-or-table choice, before any controller signal.
    refresh();
}

void LocalCaptionView::refresh() {
    const bool running = controller_.running();
    const auto& turns = controller_.localCaptionTurns();
    title_->setText(running ? QStringLiteral("实时对话记录") : QStringLiteral("本次对话记录"));
    // The size is cast to qlonglong for arg, so 3 turns give "3 条".
    count_->setText(QStringLiteral("%1 条").arg(static_cast<qlonglong>(turns.size())));
    placeholderTitle_->setText(running ? QStringLiteral("等待双方发言…") : QStringLiteral("准备好开始对话"));
    placeholderStatus_->setText(QString::fromStdString(controller_.status()));
    // With no turns, the table is deleted (a no-op when already null) and following is reset,
    // which hides the button, so a later table starts fresh at the newest row.
    if (turns.empty()) {
        // The next table starts again at the newest row.
        delete table_;
        table_ = nullptr;
        setFollowingLatest(true);
        placeholder_->show();
        return;
    }
    placeholder_->hide();
    showRows();
}

void LocalCaptionView::showRows() {
    // Returns without creating a table, so a table never exists while the controller has no turns.
    if (controller_.localCaptionTurns().empty()) {
        return;
    }
    if (table_ == nullptr) {
        table_ = new LocalTranscriptTable;
        // The table's following changes drive the button's visibility through setFollowingLatest.
        table_->setOnFollowingChange([this](bool following) { setFollowingLatest(following); });
        content_->addWidget(table_, 1);
    }
    // Passes the turns, the controller's changes, the current follow request and nothing for the
    // last argument.
    table_->update(controller_.localCaptionTurns(), controller_.localCaptionChanges(), followRequest_,
                   std::nullopt);
}

void LocalCaptionView::setFollowingLatest(bool following) {
    followingLatest_ = following;
    // The button is shown only while the table is not following the newest row.
    latestButton_->setVisible(!following);
}

}  // namespace vexilo::shell
