/*
 * Builds and writes the overlay's diagnostic snapshot. diagnosticURL picks the output path from a
 * command-line switch or from the executable's name. state() gathers 22 values from the
 * controller, its panel and the desktop into one JSON object. write() serializes that object
 * compactly and replaces the file only when the text differs from the last text it kept.
 */
#include "app/whatsapp/overlay/OverlayStatusFile.h"

#include <unistd.h>

#include <QCoreApplication>
#include <charconv>
#include <system_error>

#include "app/whatsapp/overlay/HostLocation.h"
#include "app/whatsapp/overlay/OverlayController.h"
#include "common/Json.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {

namespace {

// std::to_chars with no format gives the shortest text that reads back to the same double, e.g.
// 12.5 gives "12.5" and 100.0 gives "100".
std::string shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

// On failure the error code is swallowed and the path is empty, so the parent_path comparison in
// state() just yields false.
std::filesystem::path runningExecutable() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

// Needs both a regular file and execute permission; an error from the status query counts as not
// executable.
bool isExecutableFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> OverlayStatusFile::diagnosticURL(
    const std::vector<std::string>& arguments, const std::filesystem::path& executable) {
    // An explicit --status-file is used whatever the executable is called.
    if (auto given = commandLineSwitch(arguments, "--status-file"))
        return std::filesystem::path(*given);
    // Only a binary named exactly vexilo gets the default file; any other name gets none unless
    // the switch is given.
    if (executable.filename() == "vexilo")
        return platform::supportDirectory() / kFileName;
    return std::nullopt;
}

std::optional<std::filesystem::path> OverlayStatusFile::diagnosticURL() {
    return diagnosticURL(programArguments(), runningExecutable());
}

std::string OverlayStatusFile::rectText(const platform::desktop::ScreenRect& rect) {
    return "{{" + shortest(rect.x) + ", " + shortest(rect.y) + "}, {" + shortest(rect.width) + ", " +
           shortest(rect.height) + "}}";
}

// Everything is read fresh from the controller on each call; the composer, send and microphone
// flags are false when no context was found.
nlohmann::json OverlayStatusFile::state(const OverlayController& controller) {
    const auto& desktop = controller.access().desktop();
    const auto frontmost = desktop.workspace.frontmostApplication();
    const auto& context = controller.context();
    const OverlayButtonPanel& panel = controller.panel();
    // usesBundledHost below is true when the host lies in the same folder as the running
    // executable.
    const std::filesystem::path host = OverlayController::hostURL();
    return {
        {"pid", ::getpid()},
        {"trusted", desktop.trust.isTrusted()},
        {"foreground", frontmost && frontmost->bundle == WhatsAppAccess::kBundleID},
        {"composerLocated", context.has_value()},
        {"sendLocated", context && context->send.has_value()},
        {"microphoneLocated", context && context->microphone.has_value()},
        {"panelVisible", panel.isVisible()},
        {"panelFrame", rectText(panel.frame())},
        {"controlFrame", rectText(panel.controlFrame())},
        {"visibilityReason", controller.visibilityReason()},
        {"menuOpen", controller.menuOpen()},
        {"menuTracking", controller.menuTrackingActive()},
        {"sendReady", panel.sendReady()},
        {"controlAuto", panel.isAuto()},
        {"enterHookActive", controller.enterHookActive()},
        {"capturedEnterCount", controller.enterHook().capturedCount()},
        {"voiceState", controller.voiceState()},
        {"primaryClicks", controller.primaryClickCount()},
        {"primaryClickState", controller.primaryClickState()},
        {"standalone", controller.standalone()},
        {"hostExecutable", isExecutableFile(host)},
        {"usesBundledHost", host.parent_path() == runningExecutable().parent_path()},
    };
}

void OverlayStatusFile::write(const OverlayController& controller) {
    // With no path there is no status file, and the state is not even serialized.
    if (!path_)
        return;
    // Comparing the serialized text makes an unchanged state cost one string comparison and no
    // disk access.
    std::string bytes = common::compactJson(state(controller));
    if (bytes == lastDiagnosticData_)
        return;
    lastDiagnosticData_ = std::move(bytes);
    // Created owner-only. A failure is not retried for the same contents: the file is diagnostics only.
    (void)platform::writePrivateFileAtomically(*path_, lastDiagnosticData_);
}

}  // namespace vexilo::whatsapp
