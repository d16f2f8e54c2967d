/// \file
/// Sets one preference: `vexilo_preferences_set_helper FILE KEY JSON`. Prints "ok", or "failed N" with the
/// PreferencesError's number, as the user running it.
#include <cstdio>

#include "vexilo/platform/PreferencesStore.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE KEY JSON\n", argv[0]);
        return 2;
    }
    vexilo::platform::PreferencesStore store(argv[1]);
    const auto written = store.set(argv[2], nlohmann::json::parse(argv[3]));
    if (!written) {
        std::printf("failed %d\n", static_cast<int>(written.error()));
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
