/// \file
/// The shell command that installs a verified package as root: it copies the package into a private
/// folder, checks the copy's SHA-256 again and only then hands it to apt, which brings in new dependencies
/// from the user's sources and, when it cannot or would remove another package than the old debug package,
/// changes nothing; the folder goes on exit.
#pragma once

#include <QString>

namespace vexilo::shell {

/// The programs and the folder template the command names. Tests point them at stubs and a folder of
/// their own; the application always uses system().
struct InstallerTools {
    QString mktemp;
    QString folderTemplate;
    QString rm;
    QString cp;
    QString sha256sum;
    QString aptGet;
    QString awk;

    static InstallerTools system();
};

/// `text` as one POSIX shell word: in single quotes, each single quote written as '\''.
QString quote(const QString& text);

/// The command for the package at the file-system path `package` with the expected digest `hash`.
QString installerCommand(const QString& package, const QString& hash,
                         const InstallerTools& tools = InstallerTools::system());

}  // namespace vexilo::shell
