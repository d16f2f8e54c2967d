/*
 * Builds the window-modal dialog that walks the user through loading the staged extension into
 * Chrome. It shows the step texts, the staged folder, the folder buttons, a detection line and a
 * closing row. Every button forwards straight to a method of the shared integration, and the guide
 * keeps no state of its own beyond the status label. That label is filled from the integration's
 * status text once at construction and again whenever any of the three profile-change signals
 * fires. Ending the dialog by any route that emits QDialog::finished lowers the integration's
 * guide flag.
 */
#include "app/browser/settings/BrowserInstallGuide.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/widgets/ShellStyle.h"
#include "browser-integration/BrowserExtensionIntegration.h"

namespace vexilo::browsersettings {

namespace {

using browserintegration::BrowserExtensionIntegration;

// Every other label helper starts from this one: a label owned by `parent` that wraps, so long
// step texts grow in height inside the fixed dialog width.
QLabel* wrappedText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A wrapped label in the caption font, drawn in the placeholder colour role so it reads as
// secondary to the step texts.
QLabel* captionNote(const QString& text, QWidget* parent) {
    auto* label = wrappedText(text, parent);
    label->setFont(widgets::textStyleFont(widgets::TextStyle::Caption));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

/// The staged folder in a small fixed-width face, selectable so it can be copied by hand too.
QLabel* pathText(const QString& path, QWidget* parent) {
    auto* label = wrappedText(path, parent);
    // The system fixed font carries its own size, so the caption size is copied onto it to match
    // the note below it.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(widgets::textStyleFont(widgets::TextStyle::Caption).pointSizeF());
    label->setFont(font);
    // Mouse selection only; the label still takes no keyboard focus, so tab order runs through the
    // buttons alone.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A sunken horizontal rule that separates the folder actions from the detection result.
QFrame* guideDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// status_ is created here, parented to the dialog, so that showStatus at the end of the body and
// the profile-signal connections already have a label to write into.
BrowserInstallGuide::BrowserInstallGuide(BrowserExtensionIntegration& integration, QWidget* parent)
    : QDialog(parent), integration_(integration), status_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("安装 Chrome 插件"));
    // Window-modal blocks input to the parent window chain only, not to every window of the
    // application.
    setWindowModality(Qt::WindowModal);
    // Word-wrapped labels need a fixed width to settle their height; adjustSize at the end then
    // fits the height to this width.
    setFixedWidth(560);

    auto* title = new QLabel(QStringLiteral("安装 Chrome 插件"), this);
    QFont titleFont = widgets::textStyleFont(widgets::TextStyle::Title2);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* copy = new QPushButton(QStringLiteral("复制插件目录"), this);
    auto* extensions = new QPushButton(QStringLiteral("打开扩展管理"), this);
    auto* reveal = new QPushButton(QStringLiteral("显示插件文件夹"), this);
    auto* folderButtons = new QHBoxLayout;
    folderButtons->addWidget(copy);
    folderButtons->addWidget(extensions);
    folderButtons->addWidget(reveal);
    folderButtons->addStretch();

    auto* refresh = new QPushButton(QStringLiteral("刷新检测结果"), this);
    // Escape closes through reject(), the same way as this button.
    auto* close = new QPushButton(QStringLiteral("关闭引导"), this);
    // Both closing-row buttons are kept from becoming the dialog's Enter default, so Enter cannot
    // close the guide or trigger a refresh.
    close->setAutoDefault(false);
    refresh->setAutoDefault(false);
    auto* closingRow = new QHBoxLayout;
    closingRow->addWidget(refresh);
    closingRow->addStretch();
    closingRow->addWidget(close);

    status_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    // Top-left alignment keeps the rows packed at the top if the dialog is taller than its
    // contents.
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setSpacing(12);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(title);
    layout->addWidget(wrappedText(
        QStringLiteral("插件文件已自动准备，无需下载或解压。首次安装仍需要在 Chrome 中确认以下操作。"),
        this));
    layout->addWidget(
        wrappedText(QStringLiteral("1. 在已打开的 Chrome 扩展管理页面，开启右上角“开发者模式”。"), this));
    layout->addWidget(wrappedText(QStringLiteral("2. 点击“加载已解压的扩展程序”。"), this));
    // Chrome's folder chooser on Linux takes a typed path after Ctrl+L.
    layout->addWidget(wrappedText(
        QStringLiteral("3. 在文件夹选择窗口按 Ctrl+L，粘贴下面的目录路径，回车后点击“选择”。"), this));
    // The folder is read once at construction; later changes to the integration's path do not
    // update this label.
    layout->addWidget(pathText(QString::fromStdString(integration_.extensionPath().string()), this));
    layout->addLayout(folderButtons);
    layout->addWidget(guideDivider(this));
    layout->addWidget(status_);
    layout->addWidget(captionNote(
        QStringLiteral(
            "检测的是本机 Chrome 的安装记录；请在需要使用翻译的 Chrome 个人资料中安装并启用插件。"),
        this));
    layout->addLayout(closingRow);

    // Each lambda uses the dialog as its context, so the connection is dropped when the dialog is
    // destroyed; integration_ must outlive the dialog, as the header requires.
    connect(copy, &QPushButton::clicked, this, [this] { integration_.copyExtensionPath(); });
    connect(extensions, &QPushButton::clicked, this, [this] { integration_.openExtensions(); });
    connect(reveal, &QPushButton::clicked, this, [this] { integration_.revealExtension(); });
    // The tests show that this refresh rereads the detection but leaves the staged files alone,
    // unlike the page's own refresh, which restages them.
    connect(refresh, &QPushButton::clicked, this, [this] { integration_.refresh(false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Escape, the close button, a window close and accept all end in finished, so the flag is
    // lowered on every path out of the dialog.
    connect(this, &QDialog::finished, this, [this] { integration_.setShowingInstallGuide(false); });
    // showStatus takes no arguments, so one slot fits all three signals; any one of them rewrites
    // the whole status line.
    for (auto changed : {&BrowserExtensionIntegration::enabledProfilesChanged,
                         &BrowserExtensionIntegration::disabledProfilesChanged,
                         &BrowserExtensionIntegration::unknownProfilesChanged}) {
        connect(&integration_, changed, this, &BrowserInstallGuide::showStatus);
    }
    // Fills the line before any profile signal has fired, so it is never empty on first show.
    showStatus();
    // Fits the height to the content at the fixed width of 560.
    adjustSize();
}

// Replaces the whole text each time; the wording comes entirely from the integration.
void BrowserInstallGuide::showStatus() {
    status_->setText(integration_.extensionStatus());
}

}  // namespace vexilo::browsersettings
