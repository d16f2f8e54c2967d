/*
 * Returns a callable that, on each call, builds and runs a new blocking save dialog over the given
 * parent and hands back the first chosen path, or nothing on cancel.
 */
#include "app/shell/ExportSaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace vexilo::shell {

ExportSaveDialog exportSaveDialog(QWidget* parent) {
    // A QPointer is captured, so if the parent is destroyed before a call, owner.data() is null
    // and the dialog opens with no parent.
    return [owner = QPointer<QWidget>(parent)](
               const std::string& suggestedName) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(owner.data(), QString(), QDir::homePath());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        // A modal panel stays over the call application's window, which the user is usually in.
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog.selectFile(QString::fromStdString(suggestedName));
        // A cancelled dialog, or one accepted with no selection, yields nullopt. Only the first
        // selected file is used.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        // toStdString gives UTF-8 bytes, which become the path.
        return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
    };
}

}  // namespace vexilo::shell
