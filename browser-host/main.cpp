/// \file
/// vexilo-browser-host: the native-messaging host of the Chrome extension and of the WhatsApp Desktop
/// overlay.
#include "browser-host/BrowserHost.h"

int main(int argc, char** argv) {
    return vexilo::browserhost::runBrowserHost(argc, argv);
}
