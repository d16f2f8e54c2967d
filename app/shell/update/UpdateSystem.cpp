/// \file
/// The installer process and the relauncher over QProcess.
#include "app/shell/update/UpdateSystem.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QProcess>

namespace vexilo::shell {

QCoro::Task<Expected<InstallerExit, QString>> SystemInstallerProcess::run(QString program,
                                                                          QStringList arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadOnly);
    if (!co_await qCoro(process).waitForStarted()) {
        co_return Unexpected{process.errorString()};
    }
    // The administrator dialog waits for the user: no time limit. The error output is read as it comes, so
    // a chatty installer never stalls on a full pipe.
    QByteArray errorOutput;
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { errorOutput += process.readAllStandardError(); });
    co_await qCoro(process).waitForFinished(-1);
    errorOutput += process.readAllStandardError();
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return InstallerExit{status, std::move(errorOutput)};
}

Expected<void, QString> SystemRelauncher::startDetached(const QString& program,
                                                        const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        return Unexpected{process.errorString()};
    }
    return {};
}

void SystemRelauncher::requestQuit() {
    if (quit_) {
        quit_();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace vexilo::shell
