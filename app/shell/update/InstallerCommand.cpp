/// \file
/// The installer command, piece by piece. Every outside value enters it through quote().
#include "app/shell/update/InstallerCommand.h"

namespace vexilo::shell {

InstallerTools InstallerTools::system() {
    return {
        .mktemp = QStringLiteral("/usr/bin/mktemp"),
        .folderTemplate = QStringLiteral("/tmp/vx-update.XXXXXX"),
        .rm = QStringLiteral("/bin/rm"),
        .cp = QStringLiteral("/bin/cp"),
        .sha256sum = QStringLiteral("/usr/bin/sha256sum"),
        .aptGet = QStringLiteral("/usr/bin/apt-get"),
    };
}

QString quote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {

/// No one answers apt or dpkg behind pkexec: debconf takes its defaults and a locally changed
/// configuration file is kept, so no question stops the installation half-way. The copy's path begins
/// with '/' (the folder template does), so apt takes it as a file and not as a package name.
QString aptInstall(const QString& aptGet) {
    return QStringLiteral("DEBIAN_FRONTEND=noninteractive ") + aptGet +
           QStringLiteral(
               " install -y --no-install-recommends -o Dpkg::Options::=--force-confdef -o "
               "Dpkg::Options::=--force-confold \"$update_dir/update.deb\"");
}

}  // namespace

QString installerCommand(const QString& package, const QString& hash, const InstallerTools& tools) {
    return QStringLiteral("set -eu; update_dir=$(") + tools.mktemp + QStringLiteral(" -d ") +
           tools.folderTemplate + QStringLiteral("); trap '") + tools.rm +
           QStringLiteral(" -rf \"$update_dir\"' EXIT; ") + tools.cp + QLatin1Char(' ') + quote(package) +
           QStringLiteral(" \"$update_dir/update.deb\"; actual=$(") + tools.sha256sum +
           QStringLiteral(" \"$update_dir/update.deb\"); [ \"${actual%% *}\" = ") + quote(hash) +
           QStringLiteral(" ]; ") + aptInstall(tools.aptGet);
}

}  // namespace vexilo::shell
