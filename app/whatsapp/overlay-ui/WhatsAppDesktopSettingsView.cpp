/*
 * A settings page of checkboxes, a language list and an accessibility row, all tied to the
 * integration. User edits go to the integration, either as direct calls or as preferences stored
 * through it. refresh reads every value back; it runs at construction and whenever the integration
 * signals a revision or a chat change. Widgets are updated with their signals blocked, so showing
 * a state never echoes back as an edit.
 */
#include "app/whatsapp/overlay-ui/WhatsAppDesktopSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/whatsapp/overlay-ui/AccessibilityState.h"
#include "app/whatsapp/overlay-ui/SendLanguagePicker.h"
#include "app/whatsapp/overlay/WhatsAppDesktopIntegration.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::whatsapp {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The box is set without emitting toggled, so refresh never writes the shown value back through
// the handlers connected in the constructor.
void showChecked(QCheckBox& box, bool checked) {
    const QSignalBlocker quiet(&box);
    box.setChecked(checked);
}

}  // namespace

WhatsAppDesktopSettingsView::WhatsAppDesktopSettingsView(WhatsAppDesktopIntegration& desktop,
                                                         QWidget* sidebarSection, QWidget* parent)
    : QWidget(parent),
      desktop_(desktop),
      enabled_(new QCheckBox(QStringLiteral("启用 WhatsApp 本体翻译"), this)),
      captureEnter_(new QCheckBox(QStringLiteral("接管 Enter，翻译后发送文字"), this)),
      defaultAuto_(new QCheckBox(QStringLiteral("新会话默认自动翻译后发送"), this)),
      defaultLanguage_(sendLanguageList(this)),
      nativeAutoSend_(new QCheckBox(QStringLiteral("原生语音生成后自动发送"), this)),
      trustSymbol_(new QLabel(this)),
      trustText_(new QLabel(this)),
      status_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(enabled_);
    layout->addWidget(captureEnter_);
    layout->addWidget(defaultAuto_);
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(QStringLiteral("新会话默认发送语言"), this));
    languageRow->addWidget(defaultLanguage_);
    languageRow->addStretch();
    layout->addLayout(languageRow);
    layout->addWidget(nativeAutoSend_);
    layout->addWidget(divider(this));
    // Reparenting makes this page own the section, so the section is deleted with the page.
    if (sidebarSection != nullptr) {
        sidebarSection->setParent(this);
        layout->addWidget(sidebarSection);
    }
    layout->addWidget(divider(this));
    auto* trustRow = new QHBoxLayout;
    trustRow->setAlignment(Qt::AlignVCenter);
    trustRow->addWidget(trustSymbol_);
    trustRow->addWidget(trustText_);
    trustRow->addStretch();
    auto* settings = new QPushButton(QStringLiteral("辅助功能设置…"), this);
    trustRow->addWidget(settings);
    layout->addLayout(trustRow);
    status_->setWordWrap(true);
    status_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(status_);

    connect(enabled_, &QCheckBox::toggled, this, [this](bool value) { desktop_.setEnabled(value); });
    connect(captureEnter_, &QCheckBox::toggled, this,
            [this](bool value) { desktop_.setCaptureEnter(value); });
    connect(defaultAuto_, &QCheckBox::toggled, this,
            [this](bool value) { desktop_.set(preference::kDefaultAuto, value); });
    // activated fires only on a user's choice, so a selection made in refresh is never stored. The
    // stored value is the item's code, not its label.
    connect(defaultLanguage_, &QComboBox::activated, this, [this](int index) {
        desktop_.set(preference::kDefaultLanguage,
                     defaultLanguage_->itemData(index).toString().toStdString());
    });
    connect(nativeAutoSend_, &QCheckBox::toggled, this,
            [this](bool value) { desktop_.set(preference::kNativeVoiceAutoSend, value); });
    connect(settings, &QPushButton::clicked, this, [this] { desktop_.requestAccessibility(); });
    connect(&desktop_, &WhatsAppDesktopIntegration::revisionChanged, this,
            &WhatsAppDesktopSettingsView::refresh);
    connect(&desktop_, &WhatsAppDesktopIntegration::chatIDChanged, this,
            &WhatsAppDesktopSettingsView::refresh);
    // Fills every widget before the page is first shown.
    refresh();
}

void WhatsAppDesktopSettingsView::refresh() {
    const bool enabled = desktop_.enabled();
    const bool busy = desktop_.busy();
    showChecked(*enabled_, enabled);
    showChecked(*captureEnter_, desktop_.captureEnter());
    // The Return-key takeover can change only while the feature is on and nothing is being
    // translated. The defaults below only need the idle state.
    captureEnter_->setEnabled(enabled && !busy);
    showChecked(*defaultAuto_, desktop_.defaultAuto());
    defaultAuto_->setEnabled(!busy);
    {
        // The scoped blocker keeps the selection change silent, and it ends at the closing brace.
        const QSignalBlocker quiet(defaultLanguage_);
        selectSendLanguage(*defaultLanguage_, desktop_.defaultLanguage());
    }
    defaultLanguage_->setEnabled(!busy);
    showChecked(*nativeAutoSend_, desktop_.nativeAutoSend());
    nativeAutoSend_->setEnabled(!busy);

    // Symbol and text come from one lookup on the trust flag. The symbol is drawn at 16×16 in the
    // palette's window-text colour, and its name also serves as the label's accessible name.
    const auto trust = accessibilityStateText(desktop_.trusted());
    trustSymbol_->setPixmap(
        widgets::symbolIcon(trust.symbol, palette().color(QPalette::WindowText)).pixmap(16, 16));
    trustSymbol_->setAccessibleName(
        QString::fromUtf8(trust.symbol.data(), static_cast<int>(trust.symbol.size())));
    trustText_->setText(QString::fromUtf8(trust.text.data(), static_cast<int>(trust.text.size())));
    status_->setText(QString::fromStdString(desktop_.statusText()));
}

}  // namespace vexilo::whatsapp
