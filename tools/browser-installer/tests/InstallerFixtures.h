/// \file
/// What the installer's tests and benchmark share: a staged installation prefix beside a private home, and
/// runs of the built tool with any bytes as arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "browser-integration/IntegrationPaths.h"

namespace vexilo::browserinstaller::testing {

/// The app information of a Vexilo installation.
inline constexpr const char* kAppInfo =
    R"({"CFBundleIdentifier":"app.vexilo.macos","CFBundleVersion":"0","VXBuildVariant":"full"})";

/// What one run printed and how it ended.
struct ToolRun {
    /// The exit status; -1 when the program was killed or did not end within a minute.
    int status = -1;
    std::string output;
    std::string error;
};

/// Runs the built vexilo-browser-installer with `arguments` in `workingFolder` (the current one when empty),
/// with this process's environment. With `closedOutput` its standard output is a pipe already closed for
/// reading, and nothing is captured there.
ToolRun runInstaller(const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingFolder = {}, bool closedOutput = false);

/// A private home (HOME and the XDG folders below it) and an installation prefix outside it, named
/// `folderName`, as packaged: a copy of the built browser host, the app information, the extension 0.5.5
/// (a small fixture) and its archive.
class StagedInstallation {
  public:
    explicit StagedInstallation(const std::string& folderName = "prefix");

    const vexilo::testing::IsolatedHome& home() const { return home_; }
    const std::filesystem::path& prefix() const { return prefix_; }
    /// The integration's paths for this home and prefix.
    browserintegration::IntegrationPaths paths() const {
        return browserintegration::IntegrationPaths::forPrefix(prefix_);
    }
    std::filesystem::path appInfo() const;
    /// The folder that holds the prefix, outside the home.
    const std::filesystem::path& parent() const { return folder_.path(); }

  private:
    vexilo::testing::IsolatedHome home_;
    vexilo::testing::TemporaryFolder folder_;
    std::filesystem::path prefix_;
};

}  // namespace vexilo::browserinstaller::testing
