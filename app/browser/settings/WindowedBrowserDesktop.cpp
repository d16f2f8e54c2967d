/*
 * Carries out the desktop side of the integration's requests: opening the folder that holds a
 * path, putting text on the clipboard, and asking for a save location through a modal file dialog
 * that starts in Downloads or falls back to home.
 */
#include "app/browser/settings/WindowedBrowserDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

namespace vexilo::browsersettings {

void WindowedBrowserDesktop::reveal(const std::filesystem::path& path) {
    // The parent folder is opened, not the item itself; for example, a path ending in
    // "Vexilo/ChromeExtension" opens ".../Vexilo".
    const QString folder = QString::fromStdString(path.parent_path().string());
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void WindowedBrowserDesktop::copyText(const QString& text) {
    // Only the regular clipboard is set, not the X11 selection buffer.
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

std::optional<std::filesystem::path> WindowedBrowserDesktop::chooseSaveLocation(const QString& suggestedName,
                                                                                const QString& title) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        // With no Downloads location known, the dialog starts in the home folder instead.
        folder = QDir::homePath();
    }
    QFileDialog dialog(QApplication::activeWindow(), title, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The Qt-drawn dialog stays a QFileDialog widget that activeModalWidget can find, which the
    // test relies on.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    // The bare suggested name resolves against the start folder, so it is offered as
    // "<Downloads>/Vexilo-Chrome.zip".
    dialog.selectFile(suggestedName);
    // Cancelling, or accepting with nothing selected, gives no location rather than an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // Only the first selected file is used; toStdString converts to UTF-8, so non-ASCII names
    // survive the conversion.
    return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
}

}  // namespace vexilo::browsersettings
