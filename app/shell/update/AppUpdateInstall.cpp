/// \file
/// The installation of the release on offer. The work folder is made before the download, which goes
/// straight into it, and is removed on every way out.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>

#include "app/shell/update/AppUpdate.h"
#include "app/shell/update/InstallerCommand.h"
#include "app/shell/update/UpdateValidation.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::shell {
namespace {

const QString kPackageName = QStringLiteral("update.deb");
const QString kPkexec = QStringLiteral("/usr/bin/pkexec");
/// pkexec's status when the authorization dialog was dismissed.
constexpr int kAuthorizationDismissed = 126;

UpdateFailure fileFailure(int errorNumber) {
    return UpdateFailure::described(QString::fromStdString(platform::errorText(errorNumber)));
}

/// The package's size and digest against the release, read from a mapping of the file; runs on a worker
/// thread, since a large package takes a while to digest.
Expected<void, UpdateFailure> verifyPackageFile(const QString& path, const MacRelease& release) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Unexpected{UpdateFailure::described(file.errorString())};
    }
    const qint64 size = file.size();
    const uchar* bytes = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && bytes == nullptr) {
        return Unexpected{UpdateFailure::described(file.errorString())};
    }
    const std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    if (const auto verified = UpdateValidation::verify(data, release); !verified) {
        return Unexpected{UpdateFailure(verified.error())};
    }
    return {};
}

/// The pre-check before anything is fetched: an https URL without user name or password, and a size
/// within the limit.
bool acceptable(const MacRelease& release) {
    return release.url.scheme() == QLatin1String("https") && release.url.userName().isEmpty() &&
           release.url.password().isEmpty() && release.size >= 1 &&
           release.size <= UpdateValidation::kPackageByteLimit;
}

}  // namespace

QCoro::Task<> AppUpdate::install() {
    if (busy_ || !release_) {
        co_return;
    }
    const MacRelease release = *release_;
    busy_ = true;
    setStatus(QStringLiteral("正在下载更新…"));
    const auto workFolder = makeWorkFolder(release);
    if (workFolder) {
        const auto installed = co_await installFrom(release, workFolder.value());
        if (!installed) {
            status_ = installed.error().errorDescription();
        }
        QDir(workFolder.value()).removeRecursively();
    } else {
        status_ = workFolder.error().errorDescription();
    }
    busy_ = false;
    emit changed();
}

Expected<QString, UpdateFailure> AppUpdate::makeWorkFolder(const MacRelease& release) const {
    if (!acceptable(release)) {
        return Unexpected{UpdateFailure(UpdateError::Kind::invalidPackage)};
    }
    const QString folder = QDir(settings_.temporaryFolder)
                               .filePath(QStringLiteral("Vexilo-update-") +
                                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Owner-only and no parents: the temporary folder is shared with every user.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        return Unexpected{fileFailure(errno)};
    }
    return folder;
}

QCoro::Task<Expected<void, UpdateFailure>> AppUpdate::installFrom(MacRelease release, QString workFolder) {
    const QString package = QDir(workFolder).filePath(kPackageName);
    const auto downloaded = co_await connection_.download(release.url, release.size, package);
    if (!downloaded) {
        co_return Unexpected{UpdateFailure(downloaded.error())};
    }
    const auto verified = co_await QtConcurrent::run(verifyPackageFile, package, release);
    if (!verified) {
        co_return Unexpected{UpdateFailure(verified.error())};
    }
    if (beforeInstall_) {
        co_await beforeInstall_();
    }
    setStatus(QStringLiteral("正在安装更新，请确认系统授权…"));
    const auto ran = co_await runInstaller(package, release.sha256);
    if (!ran) {
        co_return Unexpected{UpdateFailure(ran.error())};
    }
    setStatus(QStringLiteral("安装完成，正在重新启动…"));
    const QString relaunch = QStringLiteral("while kill -0 ") +
                             QString::number(QCoreApplication::applicationPid()) +
                             QStringLiteral(" 2>/dev/null; do sleep 1; done; exec /usr/bin/vexilo");
    const QStringList arguments{QStringLiteral("-c"), relaunch};
    const auto started = services_.relauncher.startDetached(QStringLiteral("/bin/sh"), arguments);
    if (!started) {
        // Installed, but this copy keeps running until the user restarts it.
        co_return Unexpected{UpdateFailure::described(started.error())};
    }
    services_.relauncher.requestQuit();
    co_return Expected<void, UpdateFailure>{};
}

QCoro::Task<Expected<void, UpdateFailure>> AppUpdate::runInstaller(QString package, QString hash) {
    // Built before the await: GCC 12 cannot keep a braced list alive across it.
    QStringList arguments{QStringLiteral("/bin/sh"), QStringLiteral("-c"), installerCommand(package, hash)};
    const auto ran = co_await services_.installer.run(kPkexec, std::move(arguments));
    if (!ran) {
        co_return Unexpected{UpdateFailure::described(ran.error())};
    }
    if (ran->exitStatus == 0) {
        co_return Expected<void, UpdateFailure>{};
    }
    co_return Unexpected{UpdateFailure(UpdateError::installer(
        ran->exitStatus == kAuthorizationDismissed ? QStringLiteral("已取消安装，可再次点击更新。")
                                                   : QStringLiteral("安装器未能完成，可稍后重试。")))};
}

}  // namespace vexilo::shell
