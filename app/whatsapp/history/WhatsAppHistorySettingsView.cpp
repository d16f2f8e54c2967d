/*
 * Builds the sidebar's settings section: five checkboxes and a native-language picker, each
 * writing its preference through the model when the user changes it. refresh copies the model's
 * values and status back into the widgets with their signals blocked; it runs once at construction
 * and again on every revisionChanged and statusChanged of the model.
 */
#include "app/whatsapp/history/WhatsAppHistorySettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp {

namespace {

// The blocker keeps toggled from firing, so showing the model's value does not write it back
// through model_.set.
void showCheckedQuietly(QCheckBox& box, bool checked) {
    const QSignalBlocker quiet(&box);
    box.setChecked(checked);
}

}  // namespace

WhatsAppHistorySettingsView::WhatsAppHistorySettingsView(WhatsAppHistorySidebar& model, Languages languages,
                                                         QWidget* parent)
    : QWidget(parent),
      model_(model),
      languages_(std::move(languages)),
      enabled_(new QCheckBox(QStringLiteral("显示聊天译文侧栏"), this)),
      automatic_(new QCheckBox(QStringLiteral("自动翻译当前会话已加载文字和新消息"), this)),
      nativeLanguage_(new QComboBox(this)),
      voice_(new QCheckBox(QStringLiteral("自动识别收到的语音并翻译"), this)),
      followScroll_(new QCheckBox(QStringLiteral("随 WhatsApp 聊天滚动对齐译文"), this)),
      original_(new QCheckBox(QStringLiteral("在侧栏显示原文"), this)),
      status_(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* title = new QLabel(QStringLiteral("聊天记录译文侧栏"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(enabled_);
    layout->addWidget(automatic_);
    for (const auto& language : languages_) {
        // Each entry's data holds the language code; refresh finds the current entry by it.
        nativeLanguage_->addItem(QString::fromUtf8(language.label), QString::fromUtf8(language.code));
    }
    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(new QLabel(QStringLiteral("我的母语（收到消息的译文语言）"), this));
    languageRow->addWidget(nativeLanguage_);
    languageRow->addStretch();
    layout->addLayout(languageRow);
    layout->addWidget(voice_);
    layout->addWidget(followScroll_);
    layout->addWidget(original_);
    status_->setWordWrap(true);
    status_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(status_);

    // Each box writes its own key on toggled; refresh can show values without echoing because of
    // the blockers.
    auto bind = [this](QCheckBox* box, std::string_view key) {
        connect(box, &QCheckBox::toggled, this, [this, key](bool value) { model_.set(key, value); });
    };
    bind(enabled_, preference::kHistorySidebarEnabled);
    bind(automatic_, preference::kHistoryAutoTranslate);
    bind(voice_, preference::kHistoryTranslateIncomingVoice);
    bind(followScroll_, preference::kHistoryFollowScroll);
    bind(original_, preference::kHistoryShowOriginal);
    // activated fires only on the user's choice, not on setCurrentIndex, and stores the chosen
    // entry's code rather than its label.
    connect(nativeLanguage_, &QComboBox::activated, this, [this](int index) {
        model_.set(preference::kHistoryNativeLanguage,
                   nativeLanguage_->itemData(index).toString().toStdString());
    });
    connect(&model_, &WhatsAppHistorySidebar::revisionChanged, this, &WhatsAppHistorySettingsView::refresh);
    connect(&model_, &WhatsAppHistorySidebar::statusChanged, this, &WhatsAppHistorySettingsView::refresh);
    refresh();
}

void WhatsAppHistorySettingsView::refresh() {
    const bool enabled = model_.enabled();
    showCheckedQuietly(*enabled_, enabled);
    showCheckedQuietly(*automatic_, model_.automatic());
    // Automatic translation can only be changed while the sidebar is on.
    automatic_->setEnabled(enabled);
    {
        const QSignalBlocker quiet(nativeLanguage_);
        // A stored code that matches no entry gives findData -1, which leaves the picker without a
        // current entry.
        nativeLanguage_->setCurrentIndex(
            nativeLanguage_->findData(QString::fromStdString(model_.nativeLanguage())));
    }
    showCheckedQuietly(*voice_, model_.voiceAutomatic());
    showCheckedQuietly(*followScroll_, model_.followScroll());
    showCheckedQuietly(*original_, model_.showOriginal());
    // The model's status text, shown beneath the switches.
    status_->setText(QString::fromStdString(model_.status()));
}

}  // namespace vexilo::whatsapp
