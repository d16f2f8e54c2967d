// vexilo-update-probe: runs update checks and installations, in the order given, on one real updater
// against the origin on its command line, with a recording installer (exit status and error output set
// here) and a recorded relaunch and quit. After each step it prints one JSON line: the step, status,
// release, busy and what was recorded. Test-only; never installed.
//
//   vexilo-update-probe --origin https://127.0.0.1:8443 --trust-anchor cert.pem --key <base64> --build 44
//       --variant full --os 12 --temporary /tmp/x [--installer-exit 126] [--installer-error text]
//       check | manual-check | install ...
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/shell/update/AppUpdate.h"
#include "app/shell/update/RecordingUpdateSystem.h"
#include "app/shell/update/UpdateValidation.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/FakeOperatingSystemVersion.h"

namespace {

using vexilo::shell::AppUpdate;

// Null when the updater holds no release; otherwise every release field, with the Qt strings and
// the URL converted to UTF-8 text.
nlohmann::json releaseJson(const std::optional<vexilo::shell::MacRelease>& release) {
    if (!release) {
        return nullptr;
    }
    return {
        {"variant", release->variant.toStdString()}, {"architecture", release->architecture.toStdString()},
        {"version", release->version.toStdString()}, {"build", release->build},
        {"minimumOS", release->minimumOS},           {"url", release->url.toString().toStdString()},
        {"sha256", release->sha256.toStdString()},   {"size", release->size},
        {"notes", release->notes.toStdString()}};
}

// Always a JSON array, so an empty list prints as [] rather than null.
nlohmann::json texts(const QStringList& list) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& text : list) {
        array.push_back(text.toStdString());
    }
    return array;
}

// Holds references to the updater and to the two recording fakes it was built with, so each report
// shows what the updater has asked of them. All three must outlive the run of the steps.
struct Probe {
    AppUpdate& updater;
    vexilo::shell::RecordingInstallerProcess& installer;
    vexilo::shell::RecordingRelauncher& relauncher;

    // Writes the state after a step as one compact JSON line. installerRuns and relaunches list
    // every call recorded since the start, not only those of this step.
    void report(const QString& step) const {
        nlohmann::json installs = nlohmann::json::array();
        for (const auto& call : installer.calls) {
            installs.push_back(
                {{"program", call.program.toStdString()}, {"arguments", texts(call.arguments)}});
        }
        nlohmann::json launches = nlohmann::json::array();
        for (const auto& launch : relauncher.launches) {
            launches.push_back(
                {{"program", launch.program.toStdString()}, {"arguments", texts(launch.arguments)}});
        }
        const nlohmann::json line = {{"step", step.toStdString()},
                                     {"status", updater.status().toStdString()},
                                     {"release", releaseJson(updater.release())},
                                     {"busy", updater.busy()},
                                     {"installerRuns", installs},
                                     {"relaunches", launches},
                                     {"quitRequests", relauncher.quitRequests}};
        // Each line is flushed at once, so a reader of the pipe gets it as soon as its step ends.
        std::printf("%s\n", line.dump().c_str());
        std::fflush(stdout);
    }
};

// Awaits each updater call before reporting it, so the steps run strictly in order. It yields 0
// after all steps, or 2 at the first unknown step, which goes to stderr and prints no line.
QCoro::Task<int> run(Probe probe, QStringList steps) {
    for (const auto& step : steps) {
        if (step == QLatin1String("check")) {
            // The step name picks the argument: plain check passes false and manual-check passes
            // true.
            co_await probe.updater.check(false);
        } else if (step == QLatin1String("manual-check")) {
            co_await probe.updater.check(true);
        } else if (step == QLatin1String("install")) {
            co_await probe.updater.install();
        } else {
            std::fprintf(stderr, "unknown step: %s\n", qPrintable(step));
            co_return 2;
        }
        // A report follows only a known step, after its awaited call has returned.
        probe.report(step);
    }
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption origin("origin", "The service origin of the feed.", "url");
    const QCommandLineOption anchor("trust-anchor", "A PEM file of trusted certificates.", "file");
    const QCommandLineOption key("key", "Base64 of the feed's Ed25519 public key.", "base64");
    const QCommandLineOption build(
        "build", "The running build number (text, as the app information holds it).", "text", "0");
    const QCommandLineOption variant("variant", "The build variant.", "name", "full");
    const QCommandLineOption os("os", "The operating system's major version.", "number", "12");
    const QCommandLineOption temporary("temporary", "Where work folders are made.", "folder");
    const QCommandLineOption exitStatus("installer-exit", "The recording installer's exit status.", "status",
                                        "0");
    const QCommandLineOption errorOutput("installer-error", "The recording installer's error output.",
                                         "text");
    parser.addOptions({origin, anchor, key, build, variant, os, temporary, exitStatus, errorOutput});
    parser.addPositionalArgument("steps", "check, manual-check or install, in order.");
    // QCommandLineParser handles --help and parse errors itself by exiting, before any updater is
    // made.
    parser.process(application);

    vexilo::shell::AppUpdateSettings settings;
    settings.configuredOrigin = parser.value(origin);
    settings.publicKey = parser.value(key);
    settings.variant = parser.value(variant);
    // The build stays text until parseBuildNumber turns it into a number; its default is "0".
    settings.build = vexilo::shell::parseBuildNumber(parser.value(build).toStdString());
    // The architecture is fixed here and has no option.
    settings.architecture = QStringLiteral("x86_64");
    settings.temporaryFolder = parser.value(temporary);
    // Without --trust-anchor the settings keep the trust anchors they start with. An unreadable
    // file ends the probe with status 2 before any step runs.
    if (parser.isSet(anchor)) {
        QFile file(parser.value(anchor));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        settings.trustAnchors = QSslCertificate::fromData(file.readAll());
    }

    // The fake OS major version comes from --os (default 12); text that is not a number becomes 0
    // through toLongLong.
    vexilo::platform::FakeOperatingSystemVersion operatingSystem(parser.value(os).toLongLong());
    vexilo::shell::RecordingInstallerProcess installer;
    // The installer's outcome is set before any run: the exit status from --installer-exit
    // (default 0), and the error output as UTF-8 bytes, empty when the option is absent.
    installer.exit = {parser.value(exitStatus).toInt(), parser.value(errorOutput).toUtf8()};
    vexilo::shell::RecordingRelauncher relauncher;
    // The settings are moved in. The updater gets the shared system clock plus the fake OS,
    // installer and relauncher, all of which live in main as long as it does.
    AppUpdate updater(std::move(settings),
                      {vexilo::platform::SystemClock::shared(), operatingSystem, installer, relauncher});

    int status = 0;
    // The zero-delay timer starts the steps only once exec below is running the event loop. When
    // the task completes, its result is stored and the loop quits.
    QTimer::singleShot(0, [&] {
        QCoro::connect(run(Probe{updater, installer, relauncher}, parser.positionalArguments()), &application,
                       [&](int result) {
                           status = result;
                           application.quit();
                       });
    });
    application.exec();
    // 0 when every step ran, 2 after an unknown step.
    return status;
}
