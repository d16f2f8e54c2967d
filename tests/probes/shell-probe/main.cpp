// vexilo-shell-probe: the shell's windows driven by a script given as arguments, one command per argument;
// "dump" prints the current window as one line of JSON. Test-only, never installed.
#include <QApplication>
#include <iostream>

#include "ShellProbe.h"
#include "app/account-ui/AccountViews.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    vexilo::accountui::prepareWebEngineProcess();
    QApplication application(argc, argv);
    const QStringList script = QApplication::arguments().mid(1);
    if (script.isEmpty() || script.front() == QStringLiteral("--help")) {
        std::cerr << "usage: vexilo-shell-probe 'command argument' ...\ncommands: "
                  << vexilo::probes::ShellProbe::commandNames().join(QStringLiteral(", ")).toStdString()
                  << '\n';
        return 2;
    }
    vexilo::probes::ShellProbe probe;
    for (const QString& line : script) {
        try {
            probe.run(line);
        } catch (const std::exception& failure) {
            std::cerr << "vexilo-shell-probe: " << line.toStdString() << ": " << failure.what() << '\n';
            return 1;
        }
    }
    return 0;
}
