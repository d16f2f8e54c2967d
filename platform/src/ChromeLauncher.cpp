/// \file
/// Chrome found on PATH and started detached, so it outlives the program that opened it.
#include "vexilo/platform/ChromeLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <array>

namespace vexilo::platform {

std::optional<QString> findChrome() {
    // The names are tried on PATH in this order and the first hit wins, so Google Chrome is chosen
    // over Chromium.
    static constexpr std::array kPrograms{"google-chrome-stable", "google-chrome", "chromium"};
    for (const char* program : kPrograms) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!found.isEmpty()) {
            return found;
        }
    }
    return std::nullopt;
}

Expected<void, ChromeLaunchFailure> openInChrome(const QString& address) {
    const auto chrome = findChrome();
    if (!chrome) {
        // true marks that no browser was found, with no error text; a failed start below sets
        // false and carries QProcess's error text.
        return Unexpected(ChromeLaunchFailure{true, {}});
    }
    QProcess process;
    process.setProgram(*chrome);
    process.setArguments({address});
    // A detached start does not tie the browser to process, which is destroyed on return.
    if (!process.startDetached()) {
        return Unexpected(ChromeLaunchFailure{false, process.errorString()});
    }
    return {};
}

}  // namespace vexilo::platform
