/*
 * Builds the browser page of the settings window over a BrowserExtensionIntegration it owns: a
 * status row, an action row, and switches and pickers bound to keys of the integration's settings
 * JSON. Controls write only on user action, through clicked or activated, into integration_->set.
 * showState rereads every control from the integration whenever one of its publication signals
 * fires. followGuideFlag opens or dismisses the installation guide dialog as the integration's
 * guide flag moves. Refreshes come from the refresh button, a non-spontaneous show, and the
 * application becoming active while the page is visible.
 */
#include "app/browser/settings/BrowserExtensionSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/browser/settings/BrowserInstallGuide.h"
#include "app/browser/settings/WindowedBrowserDesktop.h"
#include "app/widgets/ShellStyle.h"
#include "app/widgets/SymbolIcons.h"
#include "browser-integration/BrowserExtensionIntegration.h"

namespace vexilo::browsersettings {

namespace {

using browserintegration::BrowserExtensionIntegration;
using nlohmann::json;

// Each entry is a stored language code and its shown label, in row order. "zh" is the picker's
// fallback when nothing valid is stored.
const std::vector<SettingChoice> kNativeLanguages = {
    {"zh", "中文"}, {"en", "英语"},     {"ja", "日语"},     {"ko", "韩语"},
    {"fr", "法语"}, {"de", "德语"},     {"es", "西班牙语"}, {"pt", "葡萄牙语"},
    {"ru", "俄语"}, {"ar", "阿拉伯语"}, {"vi", "越南语"},   {"th", "泰语"},
};

// Stored voice-style value and its label. "app" is the fallback for outgoingVoiceStyle.
const std::vector<SettingChoice> kVoiceStyles = {
    {"app", "跟随系统"},           {"clone", "实时克隆我的声音"}, {"mature_male", "中年男性"},
    {"mature_female", "中年女性"}, {"male", "默认男声"},          {"default", "默认女声"},
};

// Symbol names given to symbolIcon; the chosen name also becomes the status icon's accessible
// name.
constexpr const char* kEnabledSymbol = "checkmark.circle.fill";
constexpr const char* kDisabledSymbol = "puzzlepiece.extension";

// Word-wrapped text in the palette's placeholder colour, used for the message line and as the base
// for captions.
QLabel* secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Secondary text with the caption font on top.
QLabel* captionText(const QString& text, QWidget* parent) {
    auto* label = secondaryText(text, parent);
    label->setFont(widgets::textStyleFont(widgets::TextStyle::Caption));
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The layout has no margins and no parent; it becomes owned by whichever layout it is added to.
QHBoxLayout* row() {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

}  // namespace

// The page is the connection's context object, so the callback stops with the page. Only a change
// to Qt::ApplicationActive calls it; other state changes are ignored.
ActivationFeed applicationActivation() {
    return [](QWidget& page, std::function<void()> activated) {
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &page,
                         [activated = std::move(activated)](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive) {
                                 activated();
                             }
                         });
    };
}

// Delegates to the full constructor with a new integration that synchronises automatically, and
// with real application activation as the refresh trigger.
BrowserExtensionSettingsView::BrowserExtensionSettingsView(QWidget* parent)
    : BrowserExtensionSettingsView(
          std::make_unique<BrowserExtensionIntegration>(
              browserintegration::IntegrationPaths::current(),
              platform::PreferencesStore::named(platform::kAppPreferencesDomain),
              std::make_unique<WindowedBrowserDesktop>(), /*automaticallySynchronize=*/true),
          applicationActivation(), parent) {}

BrowserExtensionSettingsView::BrowserExtensionSettingsView(
    std::unique_ptr<BrowserExtensionIntegration> integration, const ActivationFeed& activation,
    QWidget* parent)
    : QWidget(parent),
      integration_(std::move(integration)),
      statusSymbol_(new QLabel(this)),
      statusText_(new QLabel(this)),
      bridgeLine_(captionText(QString(), this)),
      actionRow_(new QWidget(this)),
      message_(secondaryText(QString(), this)) {
    // The refresh button sits at the end of the status row, after a stretch that pushes it right.
    auto* refresh = new QPushButton(QStringLiteral("刷新状态"), this);
    auto* statusRow = row();
    statusRow->addWidget(statusSymbol_);
    statusRow->addWidget(statusText_);
    statusRow->addStretch();
    statusRow->addWidget(refresh);

    auto* install = new QPushButton(QStringLiteral("引导安装到 Chrome"), actionRow_);
    // The install button is the row's default button.
    install->setDefault(true);
    auto* download = new QPushButton(QStringLiteral("下载插件…"), actionRow_);
    auto* extensions = new QPushButton(QStringLiteral("扩展管理"), actionRow_);
    auto* whatsApp = new QPushButton(QStringLiteral("打开 WhatsApp"), actionRow_);
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(0, 0, 0, 0);
    // All four actions share actionRow_, so showState can disable them together while the
    // integration is working.
    for (QPushButton* button : {install, download, extensions, whatsApp}) {
        actions->addWidget(button);
    }
    actions->addStretch();

    auto* translationSwitches = row();
    translationSwitches->setSpacing(16);
    // Each flagSwitch call also records its binding in switches_, so showState can later set the
    // box from the named key.
    translationSwitches->addWidget(flagSwitch(QStringLiteral("接收文字翻译"), "translateIncoming"));
    translationSwitches->addWidget(flagSwitch(QStringLiteral("发送前翻译"), "translateOutgoing"));
    translationSwitches->addWidget(flagSwitch(QStringLiteral("语音识别翻译"), "translateVoice"));
    translationSwitches->addStretch();

    // The message can be selected with the mouse but not edited.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setSpacing(12);
    layout->addLayout(statusRow);
    layout->addWidget(bridgeLine_);
    layout->addWidget(actionRow_);
    layout->addWidget(divider(this));
    layout->addWidget(flagSwitch(QStringLiteral("启用浏览器翻译"), "enabled"));
    auto* nativeLanguage = row();
    nativeLanguage->addWidget(new QLabel(QStringLiteral("我的母语"), this));
    // The label text is reused as the picker's accessible name.
    nativeLanguage->addWidget(
        choicePicker(QStringLiteral("我的母语"), kNativeLanguages, "nativeLanguage", "zh"));
    nativeLanguage->addStretch();
    layout->addLayout(nativeLanguage);
    layout->addLayout(translationSwitches);
    auto* voiceStyle = row();
    voiceStyle->addWidget(new QLabel(QStringLiteral("发送语音音色"), this));
    voiceStyle->addWidget(
        choicePicker(QStringLiteral("发送语音音色"), kVoiceStyles, "outgoingVoiceStyle", "app"));
    voiceStyle->addStretch();
    layout->addLayout(voiceStyle);
    layout->addWidget(flagSwitch(QStringLiteral("试听完整播放后自动发送语音"), "voiceAutoSend"));
    layout->addWidget(captionText(
        QStringLiteral(
            "连按三次 Option / Alt 开启或关闭浏览器插件。语音默认使用本体音色，可在这里单独选择。"),
        this));
    layout->addWidget(message_);

    connect(refresh, &QPushButton::clicked, this, [this] { integration_->refresh(true); });
    connect(install, &QPushButton::clicked, this, [this] { integration_->install(true); });
    connect(download, &QPushButton::clicked, this, [this] { integration_->exportArchive(); });
    connect(extensions, &QPushButton::clicked, this, [this] { integration_->openExtensions(); });
    connect(whatsApp, &QPushButton::clicked, this, [this] { integration_->openWhatsApp(); });

    // Connects all seven publication signals to showState, so any change rereads every control and
    // label.
    BrowserExtensionIntegration* published = integration_.get();
    for (auto changed :
         {&BrowserExtensionIntegration::messageChanged, &BrowserExtensionIntegration::installedChanged,
          &BrowserExtensionIntegration::enabledProfilesChanged,
          &BrowserExtensionIntegration::disabledProfilesChanged,
          &BrowserExtensionIntegration::unknownProfilesChanged, &BrowserExtensionIntegration::workingChanged,
          &BrowserExtensionIntegration::settingsChanged}) {
        connect(published, changed, this, &BrowserExtensionSettingsView::showState);
    }
    // Only the guide flag's signal drives the dialog; showState never opens or closes it.
    connect(published, &BrowserExtensionIntegration::showingInstallGuideChanged, this,
            &BrowserExtensionSettingsView::followGuideFlag);
    // Returning from Chrome shows what changed there without a click; a hidden page has nothing to show.
    activation(*this, [this] {
        if (isVisible()) {
            integration_->refresh(true);
        }
    });
    // Runs only after every switch and picker is bound, because showState fills the controls from
    // switches_ and pickers_. Called earlier, the controls would start unset.
    showState();
    followGuideFlag();
}

BrowserExtensionSettingsView::~BrowserExtensionSettingsView() {
    // The guide acts on the integration until it goes, so it goes first.
    delete guide_;
}

// Null once the dialog has finished, because the finished handler clears guide_.
BrowserInstallGuide* BrowserExtensionSettingsView::guide() const {
    return guide_;
}

void BrowserExtensionSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only shows caused by the application refresh the page. A spontaneous show from the window
    // system, such as restoring a window, does not.
    if (!event->spontaneous()) {
        integration_->refresh(true);
    }
}

void BrowserExtensionSettingsView::showState() {
    const BrowserExtensionIntegration& integration = *integration_;
    // Any profile with the extension enabled gives a green check mark; none gives a puzzle piece
    // in the placeholder colour.
    const bool enabled = integration.enabledProfiles() > 0;
    const char* symbol = enabled ? kEnabledSymbol : kDisabledSymbol;
    const QColor colour = enabled ? widgets::namedColour(widgets::NamedColour::Green, palette())
                                  : palette().color(QPalette::PlaceholderText);
    statusSymbol_->setPixmap(widgets::symbolIcon(symbol, colour).pixmap(16, 16));
    statusSymbol_->setAccessibleName(QString::fromLatin1(symbol));
    statusText_->setText(integration.extensionStatus());
    bridgeLine_->setText(integration.installed()
                             ? QStringLiteral("本机连接组件已就绪；这不代表 Chrome 插件已经安装。")
                             : QStringLiteral("本机连接组件未就绪，请点击下方引导安装。"));
    // While the integration is working, all four actions are disabled; the refresh button in the
    // status row stays enabled.
    actionRow_->setEnabled(!integration.working());

    for (const SwitchBinding& binding : switches_) {
        // setChecked does not emit clicked, so this refill never writes back into the settings;
        // the blocker also silences toggled for this update.
        const QSignalBlocker quiet(binding.control);
        binding.control->setChecked(flag(binding.key));
    }
    for (const PickerBinding& binding : pickers_) {
        const QSignalBlocker quiet(binding.control);
        // A stored value that is not a choice selects no row; nothing is written until the user picks one.
        binding.control->setCurrentIndex(binding.control->findData(language(binding.key, binding.fallback)));
    }
    message_->setText(integration.message());
}

// At most one guide exists at a time: a raised flag opens one only when guide_ is null. A lowered
// flag rejects a visible guide, which emits finished, and that handler clears guide_ and schedules
// deletion.
void BrowserExtensionSettingsView::followGuideFlag() {
    const bool showing = integration_->showingInstallGuide();
    if (showing && !guide_) {
        auto* guide = new BrowserInstallGuide(*integration_, this);
        guide_ = guide;
        connect(guide, &QDialog::finished, this, [this, guide] {
            // guide_ is cleared only if it still points at this dialog, so a newer guide is never
            // forgotten by an older one's finish.
            if (guide_ == guide) {
                guide_ = nullptr;
            }
            guide->deleteLater();
        });
        guide->open();
    } else if (!showing && guide_ && guide_->isVisible()) {
        guide_->reject();
    }
}

bool BrowserExtensionSettingsView::flag(const char* key) const {
    const json& settings = integration_->settings();
    const auto found = settings.find(key);
    // For example, {"translateVoice": "no"} gives true, and only an actual false turns a switch
    // off.
    return found == settings.end() || !found->is_boolean() || found->get<bool>();
}

QString BrowserExtensionSettingsView::language(const char* key, const char* fallback) const {
    const json& settings = integration_->settings();
    const auto found = settings.find(key);
    // For example, {"nativeLanguage": 5} gives the fallback "zh".
    return QString::fromStdString(found != settings.end() && found->is_string() ? found->get<std::string>()
                                                                                : std::string(fallback));
}

QCheckBox* BrowserExtensionSettingsView::flagSwitch(const QString& label, const char* key) {
    auto* control = new QCheckBox(label, this);
    // clicked fires only on a user toggle. The key pointer is kept, so it must outlive the page;
    // every call here passes a string literal.
    connect(control, &QCheckBox::clicked, this,
            [this, key](bool checked) { integration_->set(key, checked); });
    switches_.push_back({control, key});
    return control;
}

QComboBox* BrowserExtensionSettingsView::choicePicker(const QString& label,
                                                      const std::vector<SettingChoice>& choices,
                                                      const char* key, const char* fallback) {
    auto* control = new QComboBox(this);
    control->setAccessibleName(label);
    for (const SettingChoice& choice : choices) {
        control->addItem(QString::fromUtf8(choice.label), QString::fromLatin1(choice.value));
    }
    // activated fires only on a user choice. The item's data, the stored value, is written rather
    // than its label.
    connect(control, &QComboBox::activated, this, [this, control, key](int index) {
        integration_->set(key, control->itemData(index).toString().toStdString());
    });
    pickers_.push_back({control, key, fallback});
    return control;
}

}  // namespace vexilo::browsersettings
