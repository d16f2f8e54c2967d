/// \file
/// The integration's operations: settings, refresh with synchronisation, guided installation, Chrome and the
/// packaged extension.
#include "browser-integration/BrowserExtensionIntegration.h"

#include <QUrl>

#include "browser-host/BrowserSettingsDefaults.h"
#include "browser-integration/ExtensionFiles.h"
#include "common/Json.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserintegration {
namespace {

using nlohmann::json;

// Shown from construction until an operation sets another message.
const char* const kInitialMessage = "插件通过本机应用获取翻译能力，不保存 API Key 或模型接口信息。";
const char* const kPreparedMessage =
    "插件文件已准备。首次使用请点击“引导安装到 "
    "Chrome”；0.5.5及以上插件支持在空闲时自动重载应用同步的新版本。";
const char* const kUpdatedMessage =
    "新版插件文件已同步。支持自动更新的插件会在空闲时重载；首次升级旧插件请在 Chrome "
    "扩展管理中重新加载一次。";
const char* const kPreservedMessage =
    "已保留较新版本的插件。支持自动更新的插件会在空闲时重载；首次升级旧插件需在 Chrome "
    "扩展管理中重新加载一次。";
const char* const kExportedMessage =
    "插件已保存。请使用此应用的“引导安装到 Chrome”注册本机桥接，再在 Chrome 扩展页加载解压后的插件。";
// Chrome's folder chooser on Linux takes a typed path after Ctrl+L.
const char* const kPathCopiedMessage = "插件目录已复制。在 Chrome 的文件夹选择窗口按 Ctrl+L，再粘贴此路径。";
const char* const kChromeMissingMessage = "未找到 Google Chrome。请先安装 Chrome，再安装插件。";
const char* const kArchiveName = "Vexilo-Chrome.zip";
const char* const kExportTitle = "下载 Chrome 插件";
const char* const kExtensionsPage = "chrome://extensions/";
const char* const kWhatsAppWeb = "https://web.whatsapp.com/";

// Preserved files take precedence over updated ones; when neither count is at least 1, the files
// were only prepared.
const char* synchronisationMessage(const SyncResult& result) {
    if (result.preservedCount >= 1) {
        return kPreservedMessage;
    }
    return result.updatedCount >= 1 ? kUpdatedMessage : kPreparedMessage;
}

// Writes and emits only when the value differs, so a refresh that changes nothing emits no
// signals. `changed` is a pointer to the owner's signal member.
template <class T, class Signal>
void assign(BrowserExtensionIntegration* owner, T& member, T value, Signal changed) {
    if (member != value) {
        member = std::move(value);
        emit(owner->*changed)();
    }
}

}  // namespace

const json& BrowserExtensionIntegration::defaults() {
    return browserhost::browserSettingsDefaults();
}

BrowserExtensionIntegration::BrowserExtensionIntegration(IntegrationPaths paths,
                                                         platform::PreferencesStore preferences,
                                                         std::unique_ptr<BrowserDesktop> desktop,
                                                         bool automaticallySynchronize, QObject* parent)
    : QObject(parent),
      paths_(std::move(paths)),
      preferences_(std::move(preferences)),
      desktop_(std::move(desktop)),
      staging_(paths_),
      message_(QString::fromUtf8(kInitialMessage)) {
    // `staging_` is built from `paths_` after `paths_` has taken the moved value, which relies on
    // `paths_` being declared before `staging_`.
    refresh(automaticallySynchronize);
}

QString BrowserExtensionIntegration::extensionStatus() const {
    return QString::fromStdString(browserintegration::extensionStatus(counts_));
}

void BrowserExtensionIntegration::setShowingInstallGuide(bool showing) {
    assign(this, showingInstallGuide_, showing, &BrowserExtensionIntegration::showingInstallGuideChanged);
}

// Settings are re-read first. Synchronisation is skipped while an installation is marked working.
void BrowserExtensionIntegration::refresh(bool synchronizeFiles) {
    setSettings(storedSettings());
    if (synchronizeFiles && !working_) {
        const auto result = staging_.synchronize();
        if (result) {
            setMessage(QString::fromUtf8(synchronisationMessage(*result)));
        } else {
            // An installation built without the extension stays silent.
            std::error_code ignored;
            // A failure to check existence counts as absent, which also keeps the message
            // unchanged.
            if (std::filesystem::exists(paths_.sourceExtension(), ignored)) {
                setMessage(result.error().description);
            }
        }
    }
    refreshExtensionStatus();
    // `installed` follows the staging's registration after any synchronisation above.
    assign(this, installed_, staging_.registered(), &BrowserExtensionIntegration::installedChanged);
}

void BrowserExtensionIntegration::set(const std::string& key, json value) {
    json written;
    // Starts from the stored settings object, or an empty one, and changes only `key`. The result
    // is kept in `written`, so the page shows exactly what was stored.
    const auto stored = preferences_.update([&](json& values) {
        const json* found = common::objectMember(values, kSettingsKey);
        json dictionary = found != nullptr ? *found : json::object();
        dictionary[key] = std::move(value);
        values[kSettingsKey] = dictionary;
        written = std::move(dictionary);
    });
    // A write that failed leaves the stored settings as they were, and the page shows those.
    setSettings(stored ? written : storedSettings());
}

bool BrowserExtensionIntegration::install(bool openUI) {
    // Refuses a second installation while one is marked working.
    if (working_) {
        return false;
    }
    setWorking(true);
    // Synchronises whether or not the constructor was asked to.
    const auto result = staging_.synchronize();
    if (result) {
        setMessage(QString::fromUtf8(synchronisationMessage(*result)));
        if (openUI) {
            setShowingInstallGuide(true);
            // The guide is raised before Chrome opens. A Chrome failure replaces the
            // synchronisation message with its own.
            openChrome(QString::fromLatin1(kExtensionsPage));
        }
    } else {
        setMessage(result.error().description);
    }
    // Working is lowered before `refresh(false)`, which recounts profiles and re-reads
    // registration without synchronising again.
    setWorking(false);
    refresh(false);
    return result.hasValue();
}

void BrowserExtensionIntegration::openChrome(const QString& address) {
    // Only a whole URL with a scheme, so the address can never be read as one of Chrome's options.
    const QUrl url(address, QUrl::StrictMode);
    // A relative or unparsable address shows the Chrome-missing message, and Chrome is not
    // started.
    if (!url.isValid() || url.scheme().isEmpty()) {
        setMessage(QString::fromUtf8(kChromeMissingMessage));
        return;
    }
    const auto opened = desktop_->openWithChrome(address);
    if (!opened) {
        // "Not found" gets the fixed message; any other failure shows the platform's own text.
        setMessage(opened.error().notFound ? QString::fromUtf8(kChromeMissingMessage) : opened.error().text);
    }
}

void BrowserExtensionIntegration::openExtensions() {
    openChrome(QString::fromLatin1(kExtensionsPage));
}

void BrowserExtensionIntegration::openWhatsApp() {
    openChrome(QString::fromLatin1(kWhatsAppWeb));
}

Expected<std::filesystem::path, SetupFailure> BrowserExtensionIntegration::bundledArchive() const {
    std::error_code ignored;
    // A failure to check existence is treated as a missing archive.
    if (!std::filesystem::exists(paths_.archive(), ignored)) {
        return Unexpected(SetupFailure::of(BrowserSetupError::ResourceMissing));
    }
    return paths_.archive();
}

void BrowserExtensionIntegration::exportArchive() {
    const auto archive = bundledArchive();
    if (!archive) {
        setMessage(archive.error().description);
        return;
    }
    const auto destination =
        desktop_->chooseSaveLocation(QString::fromLatin1(kArchiveName), QString::fromUtf8(kExportTitle));
    // A cancelled or empty choice returns silently, keeping the current message.
    if (!destination || destination->empty()) {
        return;
    }
    const auto bytes = platform::readWholeFile(*archive);
    // A read that succeeded but found no file is reported with the ENOENT text.
    if (!bytes || !*bytes) {
        setMessage(platform::errorText(bytes ? ENOENT : bytes.error()));
        return;
    }
    if (const auto written = platform::writePrivateFileAtomically(*destination, **bytes); !written) {
        setMessage(written.error().message);
        return;
    }
    setMessage(QString::fromUtf8(kExportedMessage));
    // The file manager is shown only after a successful write.
    desktop_->reveal(*destination);
}

void BrowserExtensionIntegration::revealExtension() {
    desktop_->reveal(extensionPath());
}

void BrowserExtensionIntegration::copyExtensionPath() {
    desktop_->copyText(QString::fromStdString(extensionPath().string()));
    setMessage(QString::fromUtf8(kPathCopiedMessage));
}

json BrowserExtensionIntegration::storedSettings() const {
    auto stored = preferences_.value(kSettingsKey);
    // A stored value that is not an object is ignored, as if nothing were stored.
    return stored && stored->is_object() ? *stored : json::object();
}

void BrowserExtensionIntegration::setSettings(const json& stored) {
    // Stored keys override the defaults, and extra keys are kept; e.g. stored {"x":1} yields all
    // eight defaults plus "x".
    json merged = defaults();
    for (const auto& [key, value] : stored.items()) {
        merged[key] = value;
    }
    assign(this, settings_, std::move(merged), &BrowserExtensionIntegration::settingsChanged);
}

void BrowserExtensionIntegration::setMessage(QString message) {
    assign(this, message_, std::move(message), &BrowserExtensionIntegration::messageChanged);
}

void BrowserExtensionIntegration::setWorking(bool working) {
    assign(this, working_, working, &BrowserExtensionIntegration::workingChanged);
}

void BrowserExtensionIntegration::refreshExtensionStatus() {
    const ProfileCounts counts = countProfiles(paths_);
    const ProfileCounts previous = counts_;
    // `counts_` is updated before any signal is emitted, so handlers read the new counts.
    counts_ = counts;
    if (previous.enabled != counts.enabled) {
        emit enabledProfilesChanged();
    }
    if (previous.disabled != counts.disabled) {
        emit disabledProfilesChanged();
    }
    if (previous.unknown != counts.unknown) {
        emit unknownProfilesChanged();
    }
}

}  // namespace vexilo::browserintegration
