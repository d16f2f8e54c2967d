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
        .awk = QStringLiteral("/usr/bin/awk"),
    };
}

QString quote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {

/// apt-get install with the options both of its runs share. No one answers apt or dpkg behind pkexec:
/// debconf takes its defaults and a locally changed configuration file is kept, so no question stops the
/// installation half-way. The copy's path begins with '/' (the folder template does), so apt takes it as a
/// file and not as a package name.
QString aptInstall(const QString& aptGet, QLatin1String mode) {
    return QStringLiteral("DEBIAN_FRONTEND=noninteractive ") + aptGet + QStringLiteral(" install ") + mode +
           QStringLiteral(
               " --no-install-recommends -o Dpkg::Options::=--force-confdef -o "
               "Dpkg::Options::=--force-confold \"$update_dir/update.deb\"");
}

/// apt-get -y removes, unasked, any package that conflicts with what the release brings. Its simulation is
/// read first: where it would remove anything but the old version's debug package, which depends on that
/// exact version, the command ends with apt's own status for an installation it cannot make, having changed
/// nothing, and names on its error output what would have gone.
QString refuseOtherRemovals(const QString& awk) {
    return awk + QStringLiteral(
                     " '$1 == \"Remv\" && $2 !~ /^vexilo-dbgsym(:|$)/ { print \"apt would remove \" $2 > "
                     "\"/dev/stderr\"; refused = 1 } END { exit refused }' \"$update_dir/plan\" || exit 100");
}

}  // namespace

QString installerCommand(const QString& package, const QString& hash, const InstallerTools& tools) {
    return QStringLiteral("set -eu; update_dir=$(") + tools.mktemp + QStringLiteral(" -d ") +
           tools.folderTemplate + QStringLiteral("); trap '") + tools.rm +
           QStringLiteral(" -rf \"$update_dir\"' EXIT; ") + tools.cp + QLatin1Char(' ') + quote(package) +
           QStringLiteral(" \"$update_dir/update.deb\"; actual=$(") + tools.sha256sum +
           QStringLiteral(" \"$update_dir/update.deb\"); [ \"${actual%% *}\" = ") + quote(hash) +
           QStringLiteral(" ]; ") + aptInstall(tools.aptGet, QLatin1String("-s")) +
           QStringLiteral(" > \"$update_dir/plan\"; ") + refuseOtherRemovals(tools.awk) +
           QStringLiteral("; ") + aptInstall(tools.aptGet, QLatin1String("-y"));
}

}  // namespace vexilo::shell
