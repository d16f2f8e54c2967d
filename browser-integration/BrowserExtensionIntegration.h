/// \file
/// The one object through which the application connects the Chrome extension: the browser settings the
/// extension reads through the host, staging and host registration at every refresh, the profiles that have
/// the extension, and the actions of the browser settings page. Lives on the main thread; every operation
/// runs there synchronously and none throws.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "browser-integration/BrowserDesktop.h"
#include "browser-integration/BrowserSetupError.h"
#include "browser-integration/ChromeProfiles.h"
#include "browser-integration/ExtensionStaging.h"
#include "browser-integration/IntegrationPaths.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/PreferencesStore.h"

Q_DECLARE_METATYPE(nlohmann::json)

namespace vexilo::browserintegration {

class BrowserExtensionIntegration : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(int enabledProfiles READ enabledProfiles NOTIFY enabledProfilesChanged)
    Q_PROPERTY(int disabledProfiles READ disabledProfiles NOTIFY disabledProfilesChanged)
    Q_PROPERTY(int unknownProfiles READ unknownProfiles NOTIFY unknownProfilesChanged)
    Q_PROPERTY(bool showingInstallGuide READ showingInstallGuide WRITE setShowingInstallGuide NOTIFY
                   showingInstallGuideChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(nlohmann::json settings READ settings NOTIFY settingsChanged)

  public:
    /// The browser settings' key in the preferences.
    static constexpr const char* kSettingsKey = "browserTranslatorSettings";
    /// The eight browser settings with their values when nothing is stored.
    static const nlohmann::json& defaults();

    /// Sets every member to its initial value, then refreshes, synchronising when asked (every creator does).
    explicit BrowserExtensionIntegration(
        IntegrationPaths paths = IntegrationPaths::current(),
        platform::PreferencesStore preferences =
            platform::PreferencesStore::named(platform::kAppPreferencesDomain),
        std::unique_ptr<BrowserDesktop> desktop = std::make_unique<BrowserDesktop>(),
        bool automaticallySynchronize = true, QObject* parent = nullptr);

    const QString& message() const { return message_; }
    bool installed() const { return installed_; }
    int enabledProfiles() const { return counts_.enabled; }
    int disabledProfiles() const { return counts_.disabled; }
    int unknownProfiles() const { return counts_.unknown; }
    bool showingInstallGuide() const { return showingInstallGuide_; }
    /// The settings page lowers the guide.
    void setShowingInstallGuide(bool showing);
    bool working() const { return working_; }
    /// `defaults()` overlaid with the stored settings; stored keys the defaults lack are kept.
    const nlohmann::json& settings() const { return settings_; }

    const IntegrationPaths& paths() const { return paths_; }
    /// The staged extension folder the user loads into Chrome.
    std::filesystem::path extensionPath() const { return paths_.stagedExtension(); }
    bool extensionDetected() const { return counts_.detected(); }
    /// The status line of the profile counts.
    QString extensionStatus() const;

    /// Re-reads the settings, optionally stages and registers again, and recounts the profiles.
    void refresh(bool synchronizeFiles);
    /// Stores one browser setting as given, without validation, in one locked write.
    void set(const std::string& key, nlohmann::json value);
    /// The guided installation; false when the synchronisation failed or another installation is running.
    bool install(bool openUI);
    void openChrome(const QString& address);
    void openExtensions();
    void openWhatsApp();
    /// The packaged extension of the installation, or resourceMissing.
    Expected<std::filesystem::path, SetupFailure> bundledArchive() const;
    /// Saves a byte-for-byte copy of the packaged extension where the user chooses.
    void exportArchive();
    void revealExtension();
    void copyExtensionPath();

  signals:
    void messageChanged();
    void installedChanged();
    void enabledProfilesChanged();
    void disabledProfilesChanged();
    void unknownProfilesChanged();
    void showingInstallGuideChanged();
    void workingChanged();
    void settingsChanged();

  private:
    nlohmann::json storedSettings() const;
    void setMessage(QString message);
    void setMessage(const std::string& message) { setMessage(QString::fromStdString(message)); }
    void setWorking(bool working);
    void setSettings(const nlohmann::json& stored);
    void refreshExtensionStatus();

    IntegrationPaths paths_;
    platform::PreferencesStore preferences_;
    std::unique_ptr<BrowserDesktop> desktop_;
    ExtensionStaging staging_;

    QString message_;
    bool installed_ = false;
    ProfileCounts counts_;
    bool showingInstallGuide_ = false;
    bool working_ = false;
    nlohmann::json settings_ = nlohmann::json::object();
};

}  // namespace vexilo::browserintegration
