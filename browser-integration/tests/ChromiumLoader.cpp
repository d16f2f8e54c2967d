/// \file
/// The loader script run as a child process of the test, under a Qt application of its own.
#include "ChromiumLoader.h"

#include <QCoreApplication>
#include <QProcess>

namespace vexilo::browserintegration::testing {

nlohmann::json loadIntoChromium(const std::filesystem::path& userData,
                                const std::filesystem::path& extension) {
    // Qt keeps references to argc and argv for the application's whole life, so they are static
    // too. The function-local application is built on the first call and reused by every later
    // one.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    QProcess loader;
    loader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loader.start("python3", {VEXILO_CHROMIUM_LOADER, QString::fromStdString(userData.string()),
                             QString::fromStdString(extension.string()), "50"});
    // The child gets 60 seconds, more than its own 50. On timeout it is killed and reaped before
    // null is returned.
    if (!loader.waitForFinished(60'000)) {
        loader.kill();
        loader.waitForFinished();
        return nullptr;
    }
    if (loader.exitStatus() != QProcess::NormalExit || loader.exitCode() != 0) {
        return nullptr;
    }
    // Parsing without exceptions yields a discarded value on bad output; that value is not an
    // object, so it becomes null.
    auto result = nlohmann::json::parse(loader.readAllStandardOutput().toStdString(), nullptr, false);
    return result.is_object() ? result : nullptr;
}

}  // namespace vexilo::browserintegration::testing
