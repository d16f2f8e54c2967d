/*
 * Builds the sidebar panel's widgets and keeps them in step with the model. The constructor lays
 * out a header with the title, chat menu and close button, a row of controls, a stacked area
 * switching between the transcript table and an empty-state page, a footer, and a status line.
 * Each control writes to the model, either as a preference through set or as an action such as
 * loadOlder or choose. Every model signal runs refresh, which rereads all shown state from the
 * model. The chat menu is rebuilt from the model's sessions each time it opens.
 */
#include "app/whatsapp/history/WhatsAppHistorySidebarView.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/conversation/LocalTranscriptTable.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "app/widgets/LineLimitedLabel.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::whatsapp {

namespace {

constexpr int kCornerRadius = 10;
constexpr int kStatusLines = 3;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QFrame* sidebarDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The icon is tinted with the parent's window-text colour, and the symbol name doubles as the
// accessible name.
QToolButton* symbolButton(const char* symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(widgets::symbolIcon(symbol, parent->palette().color(QPalette::WindowText)));
    button->setToolTip(help);
    button->setAccessibleName(QString::fromLatin1(symbol));
    return button;
}

void setCaption(QWidget& widget, double scale) {
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * scale);
    widget.setFont(font);
}

// Blocks toggled while mirroring the model; otherwise the toggled connections would call
// model_.set, which bumps revision and runs refresh again.
void showChecked(QCheckBox& box, bool checked) {
    const QSignalBlocker quiet(&box);
    box.setChecked(checked);
}

}  // namespace

// Every widget is created with a parent, so Qt deletes them with the view; the table and empty
// label live inside content_.
WhatsAppHistorySidebarView::WhatsAppHistorySidebarView(WhatsAppHistorySidebar& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      title_(new widgets::LineLimitedLabel(1, this)),
      chats_(symbolButton("list.bullet", QStringLiteral("选择侧栏会话"), this)),
      chatMenu_(new QMenu(QStringLiteral("侧栏会话"), this)),
      automatic_(new QPushButton(this)),
      original_(new QCheckBox(QStringLiteral("原文"), this)),
      followScroll_(new QCheckBox(QStringLiteral("联动"), this)),
      busy_(new QProgressBar(this)),
      content_(new QStackedWidget(this)),
      table_(new shell::LocalTranscriptTable(content_)),
      emptyStatus_(new QLabel(content_)),
      older_(new QPushButton(QStringLiteral("更早记录"), this)),
      align_(new QPushButton(QStringLiteral("对齐原消息"), this)),
      latest_(new QPushButton(QStringLiteral("回到最新"), this)),
      count_(new QLabel(this)),
      status_(new widgets::LineLimitedLabel(kStatusLines, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        widgets::symbolIcon("text.bubble", palette().color(QPalette::WindowText)).pixmap(16, 16));
    header->addWidget(symbol);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    title_->setTextFormat(Qt::PlainText);
    // One line cut short at whatever width is left, so a long chat name never widens the panel; the title
    // takes the flexible space itself.
    title_->setMinimumWidth(1);
    header->addWidget(title_, 1);
    chats_->setMenu(chatMenu_);
    chats_->setPopupMode(QToolButton::InstantPopup);
    header->addWidget(chats_);
    auto* close = symbolButton("xmark", QStringLiteral("隐藏侧栏，可在主程序托盘重新打开"), this);
    header->addWidget(close);
    layout->addLayout(header);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(10, 0, 10, 8);
    controls->setSpacing(10);
    for (QWidget* control : std::initializer_list<QWidget*>{automatic_, original_, followScroll_}) {
        setCaption(*control, 0.85);
        controls->addWidget(control);
    }
    followScroll_->setToolTip(QStringLiteral("跟随 WhatsApp 当前可见消息；可点击对齐原消息恢复对应"));
    controls->addStretch();
    // A 0–0 range turns the bar into an indeterminate busy indicator.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumSize(48, 8);
    controls->addWidget(busy_);
    layout->addLayout(controls);
    layout->addWidget(sidebarDivider(this));

    table_->setFontSize(kFontSize);
    // Right-click translation of a row goes to the model by row id.
    table_->configureTranslationMenu([this](const std::string& rowID) { model_.translateRow(rowID); });
    table_->setOnAnchorApplied([this](const shell::LocalTranscriptAnchor& anchor, double screenY) {
        model_.didApplyAnchor(anchor, screenY);
    });
    // The table reports whether it is pinned to the newest rows; this decides whether the latest
    // button shows.
    table_->setOnFollowingChange([this](bool following) { setFollowing(following); });
    content_->addWidget(table_);
    auto* empty = new QWidget(content_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    emptyLayout->setSpacing(10);
    emptyLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    emptyStatus_->setWordWrap(true);
    emptyLayout->addWidget(emptyStatus_);
    auto* hint = new QLabel(
        QStringLiteral("只读读取当前会话。点击“开始翻译”后自动翻译新消息与已加载记录，也可右键单条翻译。"
                       "译文缓存在本机。"),
        empty);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    setCaption(*hint, 0.85);
    emptyLayout->addWidget(hint);
    auto* reread = new QPushButton(QStringLiteral("重新读取"), empty);
    emptyLayout->addWidget(reread, 0, Qt::AlignLeft);
    content_->addWidget(empty);
    layout->addWidget(content_, 1);
    layout->addWidget(sidebarDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 10, 10, 10);
    footer->addWidget(older_);
    footer->addStretch();
    footer->addWidget(align_);
    footer->addWidget(latest_);
    count_->setForegroundRole(QPalette::PlaceholderText);
    setCaption(*count_, 0.85);
    footer->addWidget(count_);
    layout->addLayout(footer);

    status_->setForegroundRole(QPalette::PlaceholderText);
    setCaption(*status_, 0.75);
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(10, 0, 10, 8);
    statusRow->addWidget(status_, 1);
    layout->addLayout(statusRow);

    connect(close, &QToolButton::clicked, this,
            [this] { model_.set(preference::kHistorySidebarEnabled, false); });
    connect(automatic_, &QPushButton::clicked, this,
            [this] { model_.set(preference::kHistoryAutoTranslate, !model_.automatic()); });
    connect(original_, &QCheckBox::toggled, this,
            [this](bool value) { model_.set(preference::kHistoryShowOriginal, value); });
    connect(followScroll_, &QCheckBox::toggled, this,
            [this](bool value) { model_.set(preference::kHistoryFollowScroll, value); });
    connect(reread, &QPushButton::clicked, this, [this] { model_.retry(); });
    connect(older_, &QPushButton::clicked, this, [this] { model_.loadOlder(); });
    connect(align_, &QPushButton::clicked, this, [this] { model_.resync(); });
    // Raising followRequest_ gives the table's next update a new request value.
    connect(latest_, &QPushButton::clicked, this, [this] {
        ++followRequest_;
        refresh();
    });
    // Rebuilt on every opening, so the list reflects the current sessions.
    connect(chatMenu_, &QMenu::aboutToShow, this, &WhatsAppHistorySidebarView::rebuildChatMenu);

    // All model signals funnel into the single full refresh.
    for (auto signal :
         {&WhatsAppHistorySidebar::sessionsChanged, &WhatsAppHistorySidebar::selectedChanged,
          &WhatsAppHistorySidebar::turnsChanged, &WhatsAppHistorySidebar::statusChanged,
          &WhatsAppHistorySidebar::workingChanged, &WhatsAppHistorySidebar::readingChanged,
          &WhatsAppHistorySidebar::countChanged, &WhatsAppHistorySidebar::revisionChanged,
          &WhatsAppHistorySidebar::scrollAnchorChanged, &WhatsAppHistorySidebar::scrollStatusChanged}) {
        connect(&model_, signal, this, &WhatsAppHistorySidebarView::refresh);
    }
    refresh();
}

// The empty value stands for automatic following, so that entry is checked when no manual session
// is set. Each item hands its session id to choose.
void WhatsAppHistorySidebarView::rebuildChatMenu() {
    chatMenu_->clear();
    auto* group = new QActionGroup(chatMenu_);
    const std::string chosen = model_.manualSession().value_or("");
    auto add = [&](const QString& label, const std::string& value) {
        QAction* item = chatMenu_->addAction(label);
        item->setCheckable(true);
        item->setChecked(value == chosen);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, value] { model_.choose(value); });
    };
    add(QStringLiteral("自动跟随当前聊天"), "");
    for (const auto& session : model_.sessions()) {
        // A chat name is shown as typed: a lone "&" in a menu item would mark a shortcut key instead.
        add(text(session.choiceLabel()).replace(QLatin1Char('&'), QStringLiteral("&&")), session.id());
    }
}

void WhatsAppHistorySidebarView::setFollowing(bool following) {
    // Refreshes only on a real change of the table's following state.
    if (following != following_) {
        following_ = following;
        refresh();
    }
}

void WhatsAppHistorySidebarView::refresh() {
    const auto& selected = model_.selected();
    title_->setFullText(selected ? text(selected->title()) : QStringLiteral("聊天译文"));
    automatic_->setText(model_.automatic() ? QStringLiteral("暂停翻译") : QStringLiteral("开始翻译"));
    showChecked(*original_, model_.showOriginal());
    const bool followScroll = model_.followScroll();
    showChecked(*followScroll_, followScroll);
    busy_->setVisible(model_.working() || model_.reading());

    // With no rows, the second page shows the model's status instead of the table.
    if (model_.turns().empty()) {
        emptyStatus_->setText(text(model_.status()));
        content_->setCurrentIndex(1);
    } else {
        table_->update(model_.turns(), followRequest_, model_.scrollAnchor());
        content_->setCurrentIndex(0);
    }

    older_->setEnabled(model_.canLoadOlder());
    align_->setVisible(followScroll);
    // The latest button appears only when scroll linking is off and the table is not already
    // following.
    latest_->setVisible(!followScroll && !following_);
    count_->setText(QString::number(model_.count()) + QStringLiteral(" 条"));
    QString status = text(model_.status());
    // With scroll linking on, a second status line says whether the table is following the chat or
    // being read back on its own.
    if (followScroll) {
        status += QLatin1Char('\n') + (following_ ? text(model_.scrollStatus())
                                                  : QStringLiteral("右侧独立回看中 · 对齐原消息可恢复"));
    }
    status_->setFullText(status);
}

void WhatsAppHistorySidebarView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // The half-pixel inset centres the one-pixel outline on whole pixels; the fill uses the window
    // colour and the edge a 30% placeholder colour.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    painter.fillPath(outline, palette().color(QPalette::Window));
    QColor edge = palette().color(QPalette::PlaceholderText);
    edge.setAlphaF(0.3);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(outline);
}

}  // namespace vexilo::whatsapp
