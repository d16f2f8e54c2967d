/// \file
/// vexilo-browser-installer PREFIX: the Chrome integration of one installation, for packaging and
/// administration scripts. Stages the extension, registers that installation's browser host for Chrome and
/// Chromium and reports the outcome as one JSON line.
#pragma once

namespace vexilo::browserinstaller {

class BrowserInstallerMain {
  public:
    /// Runs the tool on the main thread and returns its exit status: 0 when the installation succeeded, 1
    /// when it failed, 2 for a wrong command line or a folder that is no Vexilo installation.
    static int main(int argc, char** argv);
};

}  // namespace vexilo::browserinstaller
