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
        .dpkg = QStringLiteral("/usr/bin/dpkg"),
    };
}

QString quote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString installerCommand(const QString& package, const QString& hash, const InstallerTools& tools) {
    return QStringLiteral("set -eu; update_dir=$(") + tools.mktemp + QStringLiteral(" -d ") +
           tools.folderTemplate + QStringLiteral("); trap '") + tools.rm +
           QStringLiteral(" -rf \"$update_dir\"' EXIT; ") + tools.cp + QLatin1Char(' ') + quote(package) +
           QStringLiteral(" \"$update_dir/update.deb\"; actual=$(") + tools.sha256sum +
           QStringLiteral(" \"$update_dir/update.deb\"); [ \"${actual%% *}\" = ") + quote(hash) +
           QStringLiteral(" ]; ") + tools.dpkg + QStringLiteral(" -i \"$update_dir/update.deb\"");
}

}  // namespace vexilo::shell
