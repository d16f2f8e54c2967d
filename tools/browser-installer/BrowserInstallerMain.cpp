/// \file
/// The tool's one run: open the installation, install without any user interface, print the result.
#include "tools/browser-installer/BrowserInstallerMain.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "browser-integration/BrowserExtensionIntegration.h"
#include "browser-integration/ExtensionFiles.h"
#include "vexilo/platform/AppInfo.h"

namespace vexilo::browserinstaller {
namespace {

using browserintegration::BrowserExtensionIntegration;
using browserintegration::IntegrationPaths;

constexpr int kInstalledStatus = 0;
constexpr int kFailedStatus = 1;
constexpr int kUsageStatus = 2;
constexpr std::string_view kUsage = "Usage: vexilo-browser-installer /path/to/prefix\n";
/// The tool's own preferences, read by the integration and never written; never the application's domain.
constexpr std::string_view kPreferencesName = "app.vexilo.browser-installer";

/// Writes all of `text`, giving up on the first error (a closed pipe among them).
void writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

int usageExit() {
    writeAll(STDERR_FILENO, kUsage);
    return kUsageStatus;
}

/// The installation prefix named by `argument`, absolute and lexically normal with its links kept; nothing
/// unless it is a folder whose app information is a JSON object naming Vexilo.
std::optional<std::filesystem::path> openInstallation(std::string_view argument) {
    if (argument.empty()) {
        return std::nullopt;
    }
    const auto prefix = browserintegration::normalPath(argument);
    std::error_code ignored;
    if (prefix.empty() || !std::filesystem::is_directory(prefix, ignored)) {
        return std::nullopt;
    }
    // Read like the integration's other JSON files: bounded, never blocking on a FIFO.
    const auto information = browserintegration::readJsonObject(platform::AppInfo::fileForPrefix(prefix));
    if (!information || platform::AppInfo::fromObject(*information).bundleIdentifier !=
                            std::optional<std::string>(platform::kBundleIdentifier)) {
        return std::nullopt;
    }
    return prefix;
}

/// The compact result object ("installed" before "message") and a line feed; nothing when the message is no
/// valid UTF-8.
std::optional<std::string> resultLine(bool installed, const QString& message) {
    const nlohmann::json result{{"installed", installed}, {"message", message.toStdString()}};
    try {
        return result.dump() + "\n";
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

}  // namespace

int BrowserInstallerMain::main(int argc, char** argv) {
    // A reader that went away must not end the tool before it has finished and chosen its status.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 2) {
        return usageExit();
    }
    const auto prefix = openInstallation(argv[1]);
    if (!prefix) {
        return usageExit();
    }
    // Construction already synchronises once; the installation synchronises again and reports.
    BrowserExtensionIntegration integration(
        IntegrationPaths::forPrefix(*prefix), platform::PreferencesStore::named(kPreferencesName),
        std::make_unique<browserintegration::ClosedDesktop>(), /*automaticallySynchronize=*/true);
    const bool succeeded = integration.install(/*openUI=*/false);
    if (const auto line = resultLine(succeeded && integration.installed(), integration.message())) {
        writeAll(STDOUT_FILENO, *line);
    }
    return succeeded ? kInstalledStatus : kFailedStatus;
}

}  // namespace vexilo::browserinstaller
