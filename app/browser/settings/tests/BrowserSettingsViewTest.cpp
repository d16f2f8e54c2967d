/// \file
/// The browser page and its guide: what the rows show of the stored settings, what a control writes, the
/// action row while an installation runs, the status symbol and bridge line, the guide's life and the
/// refreshes on showing and on activation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "BrowserPageRig.h"
#include "WidgetApplication.h"
#include "app/browser/settings/BrowserInstallGuide.h"

namespace vexilo::browsersettings {
namespace {

namespace fs = std::filesystem;
using browserintegration::testing::unpackedEntry;
using browserintegration::testing::writeProfileEntry;
using nlohmann::json;
using testing::BrowserPageRig;
using testing::button;
using testing::picker;
using testing::settle;

// The exact status texts the page is expected to show; showsText compares whole strings, so any
// change of wording in the page must be copied here.
const QString kReady = QString::fromUtf8("本机连接组件已就绪；这不代表 Chrome 插件已经安装。");
const QString kNotReady = QString::fromUtf8("本机连接组件未就绪，请点击下方引导安装。");
const QString kPrepared = QString::fromUtf8(
    "插件文件已准备。首次使用请点击“引导安装到 "
    "Chrome”；0.5.5及以上插件支持在空闲时自动重载应用同步的新版本。");
// The four buttons that must be disabled while an installation runs and enabled again afterwards.
const QStringList kActionRow{"引导安装到 Chrome", "下载插件…", "扩展管理", "打开 WhatsApp"};
// The switches that must stay enabled while an installation runs.
const QStringList kSwitches{"启用浏览器翻译", "接收文字翻译", "发送前翻译", "语音识别翻译",
                            "试听完整播放后自动发送语音"};

// The base classes are built before rig_, so what WidgetApplicationFirst sets up exists before any
// page is made.
class BrowserPageTest : public vexilo::testing::WidgetApplicationFirst, public ::testing::Test {
  protected:
    // qobject_cast gives null when the button with this text is not a checkbox, so a wrong text
    // fails at the dereference rather than passing.
    QCheckBox* checkbox(const QString& text) { return qobject_cast<QCheckBox*>(button(rig_.page(), text)); }
    // Pickers are found by accessible name, not by visible text, because a combo box shows its
    // current choice rather than a label.
    QComboBox* languages() { return picker(rig_.page(), QStringLiteral("我的母语")); }
    QComboBox* styles() { return picker(rig_.page(), QStringLiteral("发送语音音色")); }
    /// The accessible name of the status row's symbol.
    QString statusSymbol() {
        // The first label with any accessible name wins, so this relies on the status symbol being
        // the only named label on the page.
        for (auto* label : rig_.page().findChildren<QLabel*>()) {
            if (!label->accessibleName().isEmpty()) {
                return label->accessibleName();
            }
        }
        return {};
    }
    // Whole-text equality: a label that only contains `text` does not count.
    bool showsText(const QWidget& root, const QString& text) {
        for (auto* label : root.findChildren<QLabel*>()) {
            if (label->text() == text) {
                return true;
            }
        }
        return false;
    }
    // settle lets the work queued on showing run, so the assertions see the refreshed page.
    void showPage() {
        rig_.page().show();
        settle();
    }
    // Returns null when the installation failed and no guide opened, as
    // TheGuideOpensOnlyWhenTheInstallationSucceeds checks.
    BrowserInstallGuide* openGuide() {
        button(rig_.page(), QStringLiteral("引导安装到 Chrome"))->click();
        settle();
        return rig_.page().guide();
    }

    BrowserPageRig rig_;
};

// Collects the item data for one role, in item order.
QStringList entries(const QComboBox& box, int role) {
    QStringList found;
    for (int index = 0; index < box.count(); ++index) {
        found.push_back(box.itemData(index, role).toString());
    }
    return found;
}

TEST_F(BrowserPageTest, PickersListTheirChoicesInTableOrder) {
    showPage();
    EXPECT_EQ(entries(*languages(), Qt::DisplayRole),
              (QStringList{"中文", "英语", "日语", "韩语", "法语", "德语", "西班牙语", "葡萄牙语", "俄语",
                           "阿拉伯语", "越南语", "泰语"}));
    EXPECT_EQ(entries(*languages(), Qt::UserRole),
              (QStringList{"zh", "en", "ja", "ko", "fr", "de", "es", "pt", "ru", "ar", "vi", "th"}));
    EXPECT_EQ(entries(*styles(), Qt::DisplayRole),
              (QStringList{"跟随系统", "实时克隆我的声音", "中年男性", "中年女性", "默认男声", "默认女声"}));
    EXPECT_EQ(entries(*styles(), Qt::UserRole),
              (QStringList{"app", "clone", "mature_male", "mature_female", "male", "default"}));
}

// Values of the wrong type fall back to the defaults (checked, first entry), while known types
// with unknown strings select nothing (-1). For example, "th" is index 11 and "default" index 5,
// while "zh_tw" and "whisper" match no entry.
TEST_F(BrowserPageTest, StoredValuesOfAnotherTypeShowTheFallbacksAndUnknownChoicesShowNone) {
    struct Case {
        json stored;
        bool enabled;
        int language;
        int style;
    };
    const std::vector<Case> cases{
        {json::object(), true, 0, 0},
        {{{"enabled", "no"}, {"nativeLanguage", 5}, {"outgoingVoiceStyle", nullptr}}, true, 0, 0},
        {{{"enabled", false}, {"nativeLanguage", "th"}, {"outgoingVoiceStyle", "default"}}, false, 11, 5},
        {{{"enabled", 0}, {"nativeLanguage", "zh_tw"}, {"outgoingVoiceStyle", "whisper"}}, true, -1, -1},
        {{{"nativeLanguage", "it"}}, true, -1, 0},
    };
    showPage();
    for (const Case& current : cases) {
        SCOPED_TRACE(current.stored.dump());
        // Each case overwrites the stored object and then clicks refresh, so the page rereads it
        // without being shown again.
        ASSERT_TRUE(rig_.preferences().set("browserTranslatorSettings", current.stored));
        button(rig_.page(), QStringLiteral("刷新状态"))->click();
        EXPECT_EQ(checkbox(QStringLiteral("启用浏览器翻译"))->isChecked(), current.enabled);
        EXPECT_EQ(languages()->currentIndex(), current.language);
        EXPECT_EQ(styles()->currentIndex(), current.style);
        // Showing a value never writes one.
        EXPECT_EQ(rig_.preferences().value("browserTranslatorSettings"), current.stored);
    }
}

// The stored object holds an extra key and an unknown language; a control must replace only its
// own key and keep "extra".
TEST_F(BrowserPageTest, AControlStoresItsValueAndKeepsTheOtherKeys) {
    ASSERT_TRUE(rig_.preferences().set("browserTranslatorSettings",
                                       {{"extra", 1}, {"nativeLanguage", "it"}, {"translateVoice", false}}));
    showPage();
    EXPECT_FALSE(checkbox(QStringLiteral("语音识别翻译"))->isChecked());

    QComboBox* language = languages();
    language->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's choice
    // would emit it.
    emit language->activated(2);
    EXPECT_EQ(rig_.preferences().value("browserTranslatorSettings"),
              json({{"extra", 1}, {"nativeLanguage", "ja"}, {"translateVoice", false}}));

    // The voice switch starts unchecked from the stored false, so this click stores true.
    QTest::mouseClick(checkbox(QStringLiteral("语音识别翻译")), Qt::LeftButton);
    QComboBox* style = styles();
    style->setCurrentIndex(3);
    emit style->activated(3);
    // Auto-send has no stored value and shows checked, so the click both unchecks it and stores
    // false.
    checkbox(QStringLiteral("试听完整播放后自动发送语音"))->click();
    EXPECT_EQ(rig_.preferences().value("browserTranslatorSettings"),
              json({{"extra", 1},
                    {"nativeLanguage", "ja"},
                    {"translateVoice", true},
                    {"outgoingVoiceStyle", "mature_female"},
                    {"voiceAutoSend", false}}));
    EXPECT_FALSE(checkbox(QStringLiteral("试听完整播放后自动发送语音"))->isChecked());
}

TEST_F(BrowserPageTest, ButtonsReachChrome) {
    showPage();
    button(rig_.page(), QStringLiteral("扩展管理"))->click();
    button(rig_.page(), QStringLiteral("打开 WhatsApp"))->click();
    EXPECT_EQ(rig_.desktop().opened,
              (std::vector<QString>{"chrome://extensions/", "https://web.whatsapp.com/"}));
    // With a launch failure set on the recording desktop, the next open shows the Chrome-missing
    // message instead of recording a URL.
    rig_.desktop().chromeFailure = platform::ChromeLaunchFailure{true, {}};
    button(rig_.page(), QStringLiteral("扩展管理"))->click();
    EXPECT_TRUE(
        showsText(rig_.page(), QString::fromUtf8("未找到 Google Chrome。请先安装 Chrome，再安装插件。")));
}

TEST_F(BrowserPageTest, WhileInstallingOnlyTheActionRowIsDisabled) {
    showPage();
    bool seen = false;
    // whileOpening runs inside the desktop's open during the installation, which is the only
    // moment the test can observe the page mid-install.
    rig_.desktop().whileOpening = [&] {
        seen = true;
        ASSERT_TRUE(rig_.page().integration().working());
        for (const QString& text : kActionRow) {
            EXPECT_FALSE(button(rig_.page(), text)->isEnabled()) << text.toStdString();
        }
        EXPECT_TRUE(button(rig_.page(), QStringLiteral("刷新状态"))->isEnabled());
        for (const QString& text : kSwitches) {
            EXPECT_TRUE(checkbox(text)->isEnabled()) << text.toStdString();
        }
        EXPECT_TRUE(languages()->isEnabled());
        EXPECT_TRUE(styles()->isEnabled());
        // The guide is already up, and none of its buttons is ever disabled.
        ASSERT_NE(rig_.page().guide(), nullptr);
        for (auto* guideButton : rig_.page().guide()->findChildren<QAbstractButton*>()) {
            EXPECT_TRUE(guideButton->isEnabled()) << guideButton->text().toStdString();
        }
    };
    // Clicking install runs the install, which opens Chrome and so triggers whileOpening before
    // this returns.
    openGuide();
    EXPECT_TRUE(seen);
    for (const QString& text : kActionRow) {
        EXPECT_TRUE(button(rig_.page(), text)->isEnabled()) << text.toStdString();
    }
}

TEST_F(BrowserPageTest, TheSymbolFollowsEnabledProfilesAndTheBridgeLineInstalled) {
    showPage();
    // "puzzlepiece.extension" stands for no enabled profile, and "checkmark.circle.fill" for at
    // least one.
    EXPECT_EQ(statusSymbol(), "puzzlepiece.extension");
    // Registered but in no profile: the ready line says so itself.
    EXPECT_TRUE(showsText(rig_.page(), kReady));
    EXPECT_TRUE(showsText(rig_.page(), QString::fromUtf8("Chrome 插件：尚未检测到安装记录")));

    // A profile entry pointing at the staged folder counts as one enabled profile once the page
    // refreshes.
    writeProfileEntry(rig_.tree.chrome(), "Default", "Preferences",
                      unpackedEntry(rig_.page().integration().extensionPath()));
    button(rig_.page(), QStringLiteral("刷新状态"))->click();
    EXPECT_EQ(statusSymbol(), "checkmark.circle.fill");
    EXPECT_TRUE(showsText(rig_.page(), QString::fromUtf8("Chrome 插件：已在 1 个 Chrome 个人资料中启用")));

    // Removing the host program makes the ready line turn into the not-ready line on the next
    // refresh.
    fs::remove(rig_.tree.paths().hostProgram());
    button(rig_.page(), QStringLiteral("刷新状态"))->click();
    EXPECT_TRUE(showsText(rig_.page(), kNotReady));
    EXPECT_FALSE(showsText(rig_.page(), kReady));
}

TEST_F(BrowserPageTest, TheGuideOpensOnlyWhenTheInstallationSucceeds) {
    // Without the packaged extension, staging fails, so no guide opens and the flag stays down.
    fs::remove_all(rig_.tree.paths().sourceExtension());
    showPage();
    EXPECT_EQ(openGuide(), nullptr);
    EXPECT_FALSE(rig_.page().integration().showingInstallGuide());
    EXPECT_TRUE(showsText(
        rig_.page(), QString::fromUtf8("当前应用包缺少 Chrome 插件资源，请使用包含浏览器插件的完整版本。")));
}

TEST_F(BrowserPageTest, TheGuideShowsTheStepsAndActsOnTheIntegration) {
    showPage();
    BrowserInstallGuide* guide = openGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(guide->windowModality(), Qt::WindowModal);
    EXPECT_EQ(guide->width(), 560);
    const QString folder = QString::fromStdString(rig_.page().integration().extensionPath().string());
    EXPECT_TRUE(folder.endsWith("/Vexilo/ChromeExtension")) << folder.toStdString();
    for (const char* text :
         {"安装 Chrome 插件", "插件文件已自动准备，无需下载或解压。首次安装仍需要在 Chrome 中确认以下操作。",
          "1. 在已打开的 Chrome 扩展管理页面，开启右上角“开发者模式”。", "2. 点击“加载已解压的扩展程序”。",
          "3. 在文件夹选择窗口按 Ctrl+L，粘贴下面的目录路径，回车后点击“选择”。",
          "Chrome 插件：尚未检测到安装记录",
          "检测的是本机 Chrome 的安装记录；请在需要使用翻译的 Chrome 个人资料中安装并启用插件。"}) {
        EXPECT_TRUE(showsText(*guide, QString::fromUtf8(text))) << text;
    }
    EXPECT_TRUE(showsText(*guide, folder));

    // The install click already opened the extensions page; clearing the record makes only the
    // guide's three clicks count.
    rig_.desktop().opened.clear();
    button(*guide, QStringLiteral("复制插件目录"))->click();
    button(*guide, QStringLiteral("打开扩展管理"))->click();
    button(*guide, QStringLiteral("显示插件文件夹"))->click();
    EXPECT_EQ(rig_.desktop().copied, std::vector<QString>{folder});
    EXPECT_EQ(rig_.desktop().opened, std::vector<QString>{"chrome://extensions/"});
    EXPECT_EQ(rig_.desktop().revealed, std::vector<fs::path>{rig_.page().integration().extensionPath()});

    // The guide's refresh reads the detection again but leaves the staged files alone; the page's restages.
    writeProfileEntry(rig_.tree.chrome(), "Default", "Preferences",
                      unpackedEntry(rig_.page().integration().extensionPath()));
    const fs::path manifest = rig_.page().integration().extensionPath() / "manifest.json";
    const std::string manifestText = browserintegration::testing::readFile(manifest);
    // With the manifest deleted, the guide's refresh must not restage it; after it is written
    // back, the detection shows one enabled profile; then the page's refresh, given the same
    // deletion, restores it.
    fs::remove(manifest);
    button(*guide, QStringLiteral("刷新检测结果"))->click();
    EXPECT_FALSE(fs::exists(manifest));
    browserintegration::testing::writeFile(manifest, manifestText);
    button(*guide, QStringLiteral("刷新检测结果"))->click();
    EXPECT_TRUE(showsText(*guide, QString::fromUtf8("Chrome 插件：已在 1 个 Chrome 个人资料中启用")));
    fs::remove(manifest);
    button(rig_.page(), QStringLiteral("刷新状态"))->click();
    EXPECT_TRUE(fs::exists(manifest));
}

TEST_F(BrowserPageTest, EveryWayOfClosingTheGuideLowersTheFlag) {
    showPage();
    // Four ways out: Escape, the close button, a window close, and the integration lowering the
    // flag itself; each must lower the flag and clear the page's guide.
    const std::vector<std::pair<const char*, std::function<void(BrowserInstallGuide&)>>> closings{
        {"Escape", [](BrowserInstallGuide& guide) { QTest::keyClick(&guide, Qt::Key_Escape); }},
        {"关闭引导", [](BrowserInstallGuide& guide) { button(guide, QStringLiteral("关闭引导"))->click(); }},
        {"window close", [](BrowserInstallGuide& guide) { guide.close(); }},
        {"integration",
         [this](BrowserInstallGuide&) { rig_.page().integration().setShowingInstallGuide(false); }},
    };
    for (const auto& [name, close] : closings) {
        SCOPED_TRACE(name);
        BrowserInstallGuide* guide = openGuide();
        ASSERT_NE(guide, nullptr);
        ASSERT_TRUE(rig_.page().integration().showingInstallGuide());
        close(*guide);
        settle();
        EXPECT_FALSE(rig_.page().integration().showingInstallGuide());
        EXPECT_EQ(rig_.page().guide(), nullptr);
    }
    // Open again after all that, and the page going with its guide open.
    ASSERT_NE(openGuide(), nullptr);
}

// Showing restages the files and rereads the settings; the activation feed is requested once, even
// across hide and show, as activationFeeds == 1 checks.
TEST_F(BrowserPageTest, ShowingAndEachActivationRefreshWithSynchronisation) {
    BrowserExtensionSettingsView& page = rig_.page();
    ASSERT_TRUE(rig_.preferences().set("browserTranslatorSettings", {{"enabled", false}}));
    const fs::path manifest = page.integration().extensionPath() / "manifest.json";
    fs::remove(manifest);
    showPage();
    EXPECT_FALSE(checkbox(QStringLiteral("启用浏览器翻译"))->isChecked());
    EXPECT_TRUE(fs::exists(manifest));

    page.hide();
    showPage();
    EXPECT_EQ(rig_.activationFeeds, 1);
    ASSERT_TRUE(rig_.activate);

    ASSERT_TRUE(rig_.preferences().set("browserTranslatorSettings", {{"enabled", true}}));
    fs::remove(manifest);
    // Copying the path posts a message first; the spy is attached after it, so the single message
    // it counts comes from the activation's refresh, which shows kPrepared.
    page.integration().copyExtensionPath();
    QSignalSpy messages(&page.integration(),
                        &browserintegration::BrowserExtensionIntegration::messageChanged);
    rig_.activate();
    EXPECT_TRUE(checkbox(QStringLiteral("启用浏览器翻译"))->isChecked());
    EXPECT_TRUE(fs::exists(manifest));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(showsText(page, kPrepared));

    // A hidden page leaves the files alone.
    page.hide();
    fs::remove(manifest);
    // While hidden, an activation neither restages nor rereads, so the deleted manifest stays
    // gone.
    rig_.activate();
    EXPECT_FALSE(fs::exists(manifest));
}

}  // namespace
}  // namespace vexilo::browsersettings
