/// \file
/// The updater's state, its checks and its schedule.
#include "app/shell/update/AppUpdate.h"

#include <QDir>
#include <QPointer>

#include "app/shell/update/UpdateValidation.h"
#include "vexilo/platform/AppInfo.h"

namespace vexilo::shell {
namespace {

// Appended below the origin's own path, never in place of it.
const QString kFeedPath = QStringLiteral("updates/linux/latest.json");

}  // namespace

// configuredOrigin stays empty unless the app information has a URL, so origin() falls back to
// defaultOrigin.
AppUpdateSettings AppUpdateSettings::fromSystem() {
    const auto& info = platform::AppInfo::current();
    AppUpdateSettings settings;
    if (info.accountServiceURL) {
        settings.configuredOrigin = QString::fromStdString(*info.accountServiceURL);
    }
    settings.defaultOrigin = QStringLiteral(VEXILO_UPDATE_ORIGIN);
    settings.publicKey = UpdateValidation::publicKey();
    settings.variant = QString::fromStdString(info.buildVariant);
    settings.build = parseBuildNumber(info.buildNumber);
    settings.architecture = QStringLiteral(VEXILO_ARCHITECTURE);
    settings.temporaryFolder = QDir::tempPath();
    return settings;
}

// connection_ reads settings_.trustAnchors. settings_ is declared earlier, so it is already moved
// in by then.
AppUpdate::AppUpdate(AppUpdateSettings settings, AppUpdateServices services, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      services_(services),
      connection_(settings_.trustAnchors) {}

AppUpdate::~AppUpdate() = default;

// The services are statics built before the updater. The updater is allocated on the heap and
// never deleted, so it runs no destructor at exit.
AppUpdate& AppUpdate::shared() {
    static SystemInstallerProcess installer;
    static SystemRelauncher relauncher;
    static platform::OsReleaseFile operatingSystem;
    static auto* const updater = new AppUpdate(
        AppUpdateSettings::fromSystem(),
        AppUpdateServices{platform::SystemClock::shared(), operatingSystem, installer, relauncher});
    return *updater;
}

QUrl AppUpdate::origin() const {
    // A configured but empty text wins over the default and gives an invalid URL, so no fetch
    // happens.
    const QString text = settings_.configuredOrigin.value_or(settings_.defaultOrigin);
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

// Every status change emits changed(), which the views rely on to refresh.
void AppUpdate::setStatus(QString status) {
    status_ = std::move(status);
    emit changed();
}

QCoro::Task<Expected<std::vector<MacRelease>, UpdateFailure>> AppUpdate::fetchReleases() {
    const QUrl origin = this->origin();
    QUrl feed = origin;
    QString path = feed.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    feed.setPath(path + kFeedPath);
    // An origin that does not parse, or one that is not https, sends nothing.
    if (!origin.isValid() || feed.scheme() != QLatin1String("https")) {
        co_return Unexpected{UpdateFailure(UpdateError::Kind::unavailable)};
    }
    const auto body = co_await connection_.fetchFeed(feed, origin);
    if (!body) {
        co_return Unexpected{UpdateFailure(body.error())};
    }
    co_return UpdateValidation::releases(
        std::string_view(body->constData(), static_cast<std::size_t>(body->size())), settings_.publicKey);
}

QCoro::Task<> AppUpdate::check(bool manual) {
    if (checking_ || busy_) {
        co_return;
    }
    // This flag plus busy_ make any overlapping check return at once.
    checking_ = true;
    if (manual) {
        setStatus(QStringLiteral("正在检查更新…"));
    }
    const auto releases = co_await fetchReleases();
    // Cleared before any return, so a failed fetch does not block later checks.
    checking_ = false;
    if (!releases) {
        // An automatic check that fails leaves the status as it was.
        if (manual) {
            setStatus(releases.error().errorDescription());
        }
        co_return;
    }
    // Overwritten on every successful check, so finding nothing withdraws an earlier offer.
    release_ = UpdateValidation::select(releases.value(), settings_.variant, settings_.architecture,
                                        settings_.build, services_.operatingSystem.majorVersion());
    if (release_) {
        setStatus(QStringLiteral("发现新版本 ") + release_->version + QStringLiteral("（") +
                  QString::number(release_->build) + QStringLiteral("）"));
    } else {
        // An automatic check with nothing to offer clears the line.
        setStatus(manual ? QStringLiteral("当前已是最新版本") : QString());
    }
}

void AppUpdate::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // Nobody awaits these: each runs to its end on its own.
    check(false);
    // The QPointer lets the loop stop once the updater is destroyed. The clock is passed on its
    // own because the loop still needs it after that.
    checkPeriodically(QPointer<AppUpdate>(this), services_.clock);
}

QCoro::Task<> AppUpdate::checkPeriodically(QPointer<AppUpdate> updater, platform::Clock& clock) {
    while (true) {
        co_await clock.sleep(kCheckInterval);
        if (!updater) {
            co_return;
        }
        // Not awaited. check's own guard skips this tick if a check or an installation is still
        // running.
        updater->check(false);
    }
}

}  // namespace vexilo::shell
