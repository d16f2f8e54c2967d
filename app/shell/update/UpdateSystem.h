/// \file
/// What the updater asks of the system besides the network: running the installer with administrator
/// rights, starting the relauncher detached and asking the application to quit. Linux implementations
/// below; tests and the probe use the recording ones in RecordingUpdateSystem.h.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

#include "vexilo/platform/Expected.h"

namespace vexilo::shell {

/// How the installer process ended.
struct InstallerExit {
    int exitStatus = 0;
    QByteArray errorOutput;
};

class InstallerProcess {
  public:
    virtual ~InstallerProcess() = default;
    /// Runs `program` with `arguments` (standard output discarded, standard error collected) and waits for
    /// it to end, without blocking the event loop. Fails with the system's text when it cannot start.
    virtual QCoro::Task<Expected<InstallerExit, QString>> run(QString program, QStringList arguments) = 0;
};

class Relauncher {
  public:
    virtual ~Relauncher() = default;
    /// Starts `program` detached from this process. Fails with the system's text.
    virtual Expected<void, QString> startDetached(const QString& program, const QStringList& arguments) = 0;
    /// Asks the application to quit; the application decides how quitting proceeds.
    virtual void requestQuit() = 0;
};

/// Runs the process with QProcess on the calling thread's event loop.
class SystemInstallerProcess final : public InstallerProcess {
  public:
    QCoro::Task<Expected<InstallerExit, QString>> run(QString program, QStringList arguments) override;
};

/// QProcess::startDetached, and the application's quit request (by default QCoreApplication::quit, queued).
class SystemRelauncher final : public Relauncher {
  public:
    Expected<void, QString> startDetached(const QString& program, const QStringList& arguments) override;
    void requestQuit() override;
    /// Replaces the quit request; the application installs its own at launch.
    void setQuitRequest(std::function<void()> quit) { quit_ = std::move(quit); }

  private:
    std::function<void()> quit_;
};

}  // namespace vexilo::shell
