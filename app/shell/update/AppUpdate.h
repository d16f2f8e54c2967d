/// \file
/// The self-updater: checks the signed release feed (at start and every six hours, or when the user asks),
/// offers the newest suitable release, and installs it: download, check against the feed, the
/// application's before-install hook, the privileged installer, then a relaunch and the quit request.
///
/// Lives on the main thread; its state changes are announced by changed(). The application uses the one
/// instance shared(); tests make their own with their own settings and services.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/shell/update/MacRelease.h"
#include "app/shell/update/UpdateConnection.h"
#include "app/shell/update/UpdateError.h"
#include "app/shell/update/UpdateSystem.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/OperatingSystemVersion.h"

namespace vexilo::shell {

/// What the updater compares and where it fetches from.
struct AppUpdateSettings {
    /// "VXAccountServiceURL" of the app information when it is text.
    std::optional<QString> configuredOrigin;
    /// The origin fixed at build time, used when none is configured.
    QString defaultOrigin;
    /// Base64 of the feed's raw Ed25519 public key.
    QString publicKey;
    QString variant = QStringLiteral("full");
    /// The running application's build number.
    std::int64_t build = 0;
    /// The machine name of this build as `uname -m` gives it ("x86_64").
    QString architecture;
    /// Certificate authorities for the transfers; empty means the system's.
    QList<QSslCertificate> trustAnchors;
    /// Where the work folder of an installation is made.
    QString temporaryFolder;

    /// This installation's values: the app information, the build-time origin and key, this machine's
    /// architecture and the system's temporary folder.
    static AppUpdateSettings fromSystem();
};

/// The updater's collaborators; each outlives the updater.
struct AppUpdateServices {
    platform::Clock& clock;
    const platform::OperatingSystemVersion& operatingSystem;
    InstallerProcess& installer;
    Relauncher& relauncher;
};

class AppUpdate final : public QObject {
    Q_OBJECT

  public:
    /// Awaited after the package is verified and before the installer runs.
    using BeforeInstall = std::function<QCoro::Task<>()>;

    /// Between two timed checks.
    static constexpr std::chrono::seconds kCheckInterval{21'600};

    AppUpdate(AppUpdateSettings settings, AppUpdateServices services, QObject* parent = nullptr);
    ~AppUpdate() override;

    /// The process's updater, made on first use with the system's settings and services; never released.
    static AppUpdate& shared();

    /// The release on offer.
    const std::optional<MacRelease>& release() const { return release_; }
    /// True while an installation runs.
    bool busy() const { return busy_; }
    /// One line of progress or result text.
    const QString& status() const { return status_; }
    /// The service origin the feed comes from; an empty or unparsable text gives an invalid URL.
    QUrl origin() const;

    /// Fetches, verifies and selects. Does nothing while a check or an installation runs. A manual check
    /// shows its progress and failures; an automatic one shows only a found release.
    QCoro::Task<> check(bool manual = false);
    /// Installs the release on offer; failures go to status() and the offer stays.
    QCoro::Task<> install();
    /// A check now, then one every kCheckInterval on the clock; later calls do nothing.
    void start();

    void setBeforeInstall(BeforeInstall hook) { beforeInstall_ = std::move(hook); }

  signals:
    /// release(), busy() or status() changed.
    void changed();

  private:
    QCoro::Task<Expected<std::vector<MacRelease>, UpdateFailure>> fetchReleases();
    /// Checks the release before anything is fetched and makes the installation's work folder.
    Expected<QString, UpdateFailure> makeWorkFolder(const MacRelease& release) const;
    /// Download, verification, hook, installer and relaunch, with the package in `workFolder`.
    QCoro::Task<Expected<void, UpdateFailure>> installFrom(MacRelease release, QString workFolder);
    QCoro::Task<Expected<void, UpdateFailure>> runInstaller(QString package, QString hash);
    static QCoro::Task<> checkPeriodically(QPointer<AppUpdate> updater, platform::Clock& clock);
    void setStatus(QString status);

    AppUpdateSettings settings_;
    AppUpdateServices services_;
    UpdateConnection connection_;
    std::optional<MacRelease> release_;
    bool busy_ = false;
    QString status_;
    bool checking_ = false;
    bool started_ = false;
    BeforeInstall beforeInstall_;
};

}  // namespace vexilo::shell
