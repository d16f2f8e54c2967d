/// \file
/// vexilo-browser-installer: stages the Chrome extension of an installation and registers its browser host.
#include "tools/browser-installer/BrowserInstallerMain.h"

int main(int argc, char** argv) {
    return vexilo::browserinstaller::BrowserInstallerMain::main(argc, argv);
}
