/// \file
/// vexilo-microphone: the virtual microphone's host for the signed-in user.
#include <cstdlib>

#include "MicrophoneDaemon.h"

int main() {
    using namespace vexilo::microphone;
    // An empty value is treated like an unset one, since no runtime folder could be derived from
    // it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    if (runtime == nullptr || *runtime == '\0') {
        logLine("XDG_RUNTIME_DIR is not set: the microphone needs the user's runtime folder");
        return EXIT_FAILURE;
    }
    // This must precede create, which starts the threads that would otherwise receive the signals.
    blockTerminationSignals();
    // The lock, ring and FIFO all live in a vexilo folder under the runtime folder.
    auto daemon = MicrophoneDaemon::create(std::filesystem::path(runtime) / "vexilo");
    if (!daemon) {
        logLine(daemon.error());
        return EXIT_FAILURE;
    }
    (*daemon)->run();
    return EXIT_SUCCESS;
}
