/// \file
/// pactl as a child process.
#include "PulseControl.h"

#include <QProcess>

namespace vexilo::testing {

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

int ourRecordStreams() {
    // Only our streams carry the application name; the harness's remap source keeps one of its own.
    return static_cast<int>(pactl({"list", "source-outputs"}).count("application.name = \"Vexilo\""));
}

}  // namespace vexilo::testing
