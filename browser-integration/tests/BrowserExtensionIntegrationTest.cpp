/// \file
/// The integration object: settings, messages of the synchronisation, guided installation, Chrome, export
/// and the staged path, with a desktop that records what it is asked.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ExtensionTrees.h"
#include "RecordingDesktop.h"
#include "browser-integration/BrowserExtensionIntegration.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IntegrationTree;
using testing::readFile;
using testing::RecordingDesktop;
using testing::unpackedEntry;
using testing::writeExtension;
using testing::writeFile;
using testing::writeProfileEntry;

// These are the exact texts the integration shows: kPrepared after a first staging with no loaded
// copy, kUpdated when a loaded copy was replaced, kPreserved when a newer copy was kept, kInitial
// when the installation lacks the extension, and kChromeMissing when Chrome cannot be opened.
const QString kPrepared = QString::fromUtf8(
    "插件文件已准备。首次使用请点击“引导安装到 "
    "Chrome”；0.5.5及以上插件支持在空闲时自动重载应用同步的新版本。");
const QString kUpdated = QString::fromUtf8(
    "新版插件文件已同步。支持自动更新的插件会在空闲时重载；首次升级旧插件请在 Chrome "
    "扩展管理中重新加载一次。");
const QString kPreserved = QString::fromUtf8(
    "已保留较新版本的插件。支持自动更新的插件会在空闲时重载；首次升级旧插件需在 Chrome "
    "扩展管理中重新加载一次。");
const QString kInitial = QString::fromUtf8("插件通过本机应用获取翻译能力，不保存 API Key 或模型接口信息。");
const QString kChromeMissing = QString::fromUtf8("未找到 Google Chrome。请先安装 Chrome，再安装插件。");

/// A tree and an integration over it, built on demand so a test can prepare the tree first.
class IntegrationTest : public ::testing::Test {
  protected:
    // The integration is built lazily because construction synchronises at once, so a test must
    // shape the tree before its first call. The desktop's raw pointer is taken before ownership
    // moves into the integration and stays valid while integration_ lives.
    BrowserExtensionIntegration& integration() {
        if (!integration_) {
            auto desktop = std::make_unique<RecordingDesktop>();
            desktop_ = desktop.get();
            integration_ = std::make_unique<BrowserExtensionIntegration>(tree_.paths(), preferences(),
                                                                         std::move(desktop));
        }
        return *integration_;
    }
    // Calling integration() first guarantees desktop_ is set.
    RecordingDesktop& desktop() {
        integration();
        return *desktop_;
    }
    // This is the same named store the integration reads, so values written here reach it on the
    // next refresh.
    platform::PreferencesStore preferences() const {
        return platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    }

    IntegrationTree tree_;

  private:
    std::unique_ptr<BrowserExtensionIntegration> integration_;
    RecordingDesktop* desktop_ = nullptr;
};

TEST_F(IntegrationTest, SettingsAreTheDefaultsOverlaidWithWhatIsStored) {
    const json defaults{{"nativeLanguage", "zh"},      {"remoteLanguage", "auto"},
                        {"translateIncoming", true},   {"translateOutgoing", true},
                        {"translateVoice", true},      {"enabled", true},
                        {"outgoingVoiceStyle", "app"}, {"voiceAutoSend", true}};
    EXPECT_EQ(BrowserExtensionIntegration::defaults(), defaults);
    EXPECT_EQ(integration().settings(), defaults);

    // Stored keys overlay the defaults, and a key unknown to the defaults, such as "extra", is
    // kept.
    ASSERT_TRUE(preferences().set("browserTranslatorSettings", {{"enabled", false}, {"extra", 1}}));
    integration().refresh(false);
    json expected = defaults;
    expected["enabled"] = false;
    expected["extra"] = 1;
    EXPECT_EQ(integration().settings(), expected);

    // One key written, the other stored keys kept, the value stored as given.
    QSignalSpy changed(&integration(), &BrowserExtensionIntegration::settingsChanged);
    // Only the one key is merged into the stored object, so "enabled" and "extra" survive, and
    // settingsChanged fires exactly once.
    integration().set("nativeLanguage", "ja");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preferences().value("browserTranslatorSettings"),
              json({{"enabled", false}, {"extra", 1}, {"nativeLanguage", "ja"}}));
    expected["nativeLanguage"] = "ja";
    EXPECT_EQ(integration().settings(), expected);

    // A stored value that is not an object counts as empty and is replaced.
    ASSERT_TRUE(preferences().set("browserTranslatorSettings", "broken"));
    integration().refresh(false);
    EXPECT_EQ(integration().settings(), defaults);
    // After the stored string was treated as empty, the write stores an object holding just the
    // new key.
    integration().set("voiceAutoSend", false);
    EXPECT_EQ(preferences().value("browserTranslatorSettings"), json({{"voiceAutoSend", false}}));
}

TEST_F(IntegrationTest, AFailedSettingsWriteShowsWhatIsStored) {
    ASSERT_TRUE(preferences().set("browserTranslatorSettings", {{"enabled", false}}));
    integration();
    // A folder where the store's lock file should be: the write fails and nothing pretends it succeeded.
    const fs::path lock = preferences().file().string() + ".lock";
    fs::remove(lock);
    // A folder in place of the lock file makes the write fail. The settings still show the stored
    // false rather than the requested true.
    fs::create_directories(lock);
    integration().set("enabled", true);
    EXPECT_EQ(integration().settings().at("enabled"), false);
}

TEST_F(IntegrationTest, TheSynchronisationTextFollowsItsCounts) {
    // A fresh tree with no profile entry gives the prepared text. The extension is staged but not
    // detected in any browser.
    EXPECT_EQ(integration().message(), kPrepared);
    EXPECT_TRUE(integration().installed());
    EXPECT_FALSE(integration().extensionDetected());
    EXPECT_EQ(integration().extensionStatus(), QString::fromUtf8("Chrome 插件：尚未检测到安装记录"));

    const auto home = tree_.home().path();
    // An older 0.5.4 copy loaded by Chrome's Default profile is replaced by install(false), which
    // gives the updated text and one enabled profile.
    writeExtension(home / "older", "0.5.4");
    writeProfileEntry(tree_.chrome(), "Default", "Preferences", unpackedEntry(home / "older"));
    EXPECT_TRUE(integration().install(false));
    EXPECT_EQ(integration().message(), kUpdated);
    EXPECT_EQ(integration().enabledProfiles(), 1);
    EXPECT_EQ(integration().extensionStatus(),
              QString::fromUtf8("Chrome 插件：已在 1 个 Chrome 个人资料中启用"));

    // Preserving one newer copy while updating another shows the preserved text.
    writeExtension(home / "older", "0.5.4");
    writeExtension(home / "newer", "0.5.6");
    writeProfileEntry(tree_.chromium(), "Default", "Preferences",
                      unpackedEntry(home / "newer", {{"state", 0}}));
    integration().refresh(true);
    EXPECT_EQ(integration().message(), kPreserved);
    EXPECT_EQ(integration().disabledProfiles(), 1);
}

TEST_F(IntegrationTest, AnInstallationWithoutTheExtensionStaysSilentUntilInstall) {
    // Without the installed extension, construction stays on kInitial. install then fails with the
    // missing-resource text, opens no guide and asks the desktop for nothing.
    fs::remove_all(tree_.paths().sourceExtension());
    EXPECT_EQ(integration().message(), kInitial);
    EXPECT_FALSE(integration().installed());
    EXPECT_FALSE(integration().install(true));
    EXPECT_EQ(integration().message(),
              QString::fromUtf8("当前应用包缺少 Chrome 插件资源，请使用包含浏览器插件的完整版本。"));
    EXPECT_FALSE(integration().showingInstallGuide());
    EXPECT_TRUE(desktop().opened.empty());
}

TEST_F(IntegrationTest, AMissingHostIsShownAtConstructionAndInstall) {
    fs::remove(tree_.paths().hostProgram());
    const QString hostMissing = QString::fromUtf8("当前应用包缺少浏览器翻译桥接程序，请使用完整版本。");
    // The missing host is reported at construction. install(false) shows the same text again after
    // copyExtensionPath set its own message.
    EXPECT_EQ(integration().message(), hostMissing);
    integration().copyExtensionPath();
    EXPECT_FALSE(integration().install(false));
    EXPECT_EQ(integration().message(), hostMissing);
}

TEST_F(IntegrationTest, GuidedInstallationOpensChromeOnlyWithTheGuideAndRefusesReentry) {
    QSignalSpy working(&integration(), &BrowserExtensionIntegration::workingChanged);
    EXPECT_TRUE(integration().install(false));
    EXPECT_FALSE(integration().showingInstallGuide());
    EXPECT_TRUE(desktop().opened.empty());
    // Each install raises working and lowers it again, giving two signals.
    EXPECT_EQ(working.count(), 2);  // raised and lowered

    // Chrome opening calls back into the integration while the installation is running.
    std::optional<bool> reentered;
    QString messageBeforeReentry;
    // The desktop runs this callback while Chrome is being opened. The nested install is refused
    // with false and leaves the message untouched.
    desktop().whileOpening = [&] {
        EXPECT_TRUE(integration().working());
        messageBeforeReentry = integration().message();
        reentered = integration().install(true);
        EXPECT_EQ(integration().message(), messageBeforeReentry);
    };
    EXPECT_TRUE(integration().install(true));
    EXPECT_EQ(reentered, false);
    EXPECT_TRUE(integration().showingInstallGuide());
    EXPECT_EQ(desktop().opened, std::vector<QString>{"chrome://extensions/"});
    EXPECT_FALSE(integration().working());
    EXPECT_TRUE(integration().installed());
    integration().setShowingInstallGuide(false);
    EXPECT_FALSE(integration().showingInstallGuide());
}

TEST_F(IntegrationTest, ChromeFailuresBecomeTheMessage) {
    integration().openWhatsApp();
    EXPECT_EQ(desktop().opened, std::vector<QString>{"https://web.whatsapp.com/"});
    // A not-found failure maps to kChromeMissing, while any other failure shows its own text as
    // given.
    desktop().chromeFailure = platform::ChromeLaunchFailure{true, {}};
    integration().openExtensions();
    EXPECT_EQ(integration().message(), kChromeMissing);
    desktop().chromeFailure = platform::ChromeLaunchFailure{false, "Permission denied"};
    integration().openWhatsApp();
    EXPECT_EQ(integration().message(), "Permission denied");
    // Something that is not a whole URL never reaches Chrome (it could pass for one of its options).
    desktop().opened.clear();
    // Empty text, an option-like string and a non-URL each give kChromeMissing without reaching
    // the desktop.
    for (const char* address : {"", "--user-data-dir=/tmp/x", "not a url"}) {
        integration().openChrome(address);
        EXPECT_EQ(integration().message(), kChromeMissing) << address;
    }
    EXPECT_TRUE(desktop().opened.empty());
}

TEST_F(IntegrationTest, ExportCopiesThePackagedExtensionWhereTheUserChooses) {
    // Before any archive exists, export reports missing resources and opens no save dialog.
    integration().exportArchive();
    EXPECT_EQ(integration().message(),
              QString::fromUtf8("当前应用包缺少 Chrome 插件资源，请使用包含浏览器插件的完整版本。"));
    EXPECT_TRUE(desktop().asked.empty());

    // The explicit length of 26 keeps the bytes after the embedded NUL, so the comparison covers
    // the full content.
    const std::string archive("PK\x03\x04 zip bytes \0 and more", 26);
    writeFile(tree_.paths().archive(), archive);
    const QString before = integration().message();
    // saveTo is unset here, which the recording desktop treats as a cancelled dialog. The message
    // stays as it was and nothing is revealed.
    integration().exportArchive();  // cancelled
    EXPECT_EQ(desktop().asked, std::vector<QString>{QString::fromUtf8("Vexilo-Chrome.zip|下载 Chrome 插件")});
    EXPECT_EQ(integration().message(), before);
    EXPECT_TRUE(desktop().revealed.empty());

    const auto chosen = tree_.home().path() / "Downloads" / "Vexilo-Chrome.zip";
    fs::create_directories(chosen.parent_path());
    desktop().saveTo = chosen;
    integration().exportArchive();
    EXPECT_EQ(readFile(chosen), archive);
    EXPECT_EQ(integration().message(),
              QString::fromUtf8("插件已保存。请使用此应用的“引导安装到 Chrome”注册本机桥接，再在 Chrome "
                                "扩展页加载解压后的插件。"));
    EXPECT_EQ(desktop().revealed, std::vector{chosen});

    // Saving into a folder that does not exist fails. The message changes, but no second reveal is
    // recorded.
    desktop().saveTo = tree_.home().path() / "missing-folder" / "x.zip";
    integration().exportArchive();
    EXPECT_NE(integration().message(), before);
    EXPECT_EQ(desktop().revealed.size(), 1U);
}

TEST_F(IntegrationTest, TheStagedPathIsCopiedAndRevealed) {
    integration().copyExtensionPath();
    // In the test tree the support folder is <dataHome>/Vexilo, so the staged extension lives
    // under it.
    const auto staged = tree_.home().dataHome() / "Vexilo" / "ChromeExtension";
    EXPECT_EQ(integration().extensionPath(), staged);
    EXPECT_EQ(desktop().copied, std::vector{QString::fromStdString(staged.string())});
    EXPECT_EQ(integration().message(),
              QString::fromUtf8("插件目录已复制。在 Chrome 的文件夹选择窗口按 Ctrl+L，再粘贴此路径。"));
    integration().revealExtension();
    EXPECT_EQ(desktop().revealed, std::vector{staged});
}

}  // namespace
}  // namespace vexilo::browserintegration
