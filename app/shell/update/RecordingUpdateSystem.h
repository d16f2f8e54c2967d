/// \file
/// Stand-ins for the installer process and the relauncher that record what they were asked and answer as
/// the caller set them up. Used by the tests and the update probe.
#pragma once

#include <optional>
#include <vector>

#include "app/shell/update/UpdateSystem.h"

namespace vexilo::shell {

class RecordingInstallerProcess final : public InstallerProcess {
  public:
    struct Call {
        QString program;
        QStringList arguments;
    };

    /// What the next runs answer: an exit, or a start failure with this text.
    InstallerExit exit;
    std::optional<QString> startFailure;
    /// Called during each run, before it answers (a test looks at the package then).
    std::function<void(const Call&)> onRun;
    std::vector<Call> calls;

    QCoro::Task<Expected<InstallerExit, QString>> run(QString program, QStringList arguments) override {
        calls.push_back({std::move(program), std::move(arguments)});
        if (onRun) {
            onRun(calls.back());
        }
        if (startFailure) {
            co_return Unexpected{QString(*startFailure)};
        }
        co_return InstallerExit(exit);
    }
};

class RecordingRelauncher final : public Relauncher {
  public:
    struct Launch {
        QString program;
        QStringList arguments;
    };

    std::optional<QString> startFailure;
    std::vector<Launch> launches;
    int quitRequests = 0;

    Expected<void, QString> startDetached(const QString& program, const QStringList& arguments) override {
        if (startFailure) {
            return Unexpected{QString(*startFailure)};
        }
        launches.push_back({program, arguments});
        return {};
    }
    void requestQuit() override { ++quitRequests; }
};

}  // namespace vexilo::shell
