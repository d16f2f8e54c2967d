/// \file
/// Lines are written under one lock so callbacks of the network thread never interleave with the main
/// thread's.
#include "ProbeOutput.h"

#include <time.h>

#include <cstdio>
#include <mutex>

namespace vexilo::probe {

void printLine(nlohmann::json line) {
    // The time is read under the lock too, so the lines' times rise in the order they are written.
    static std::mutex output;
    const std::lock_guard lock(output);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    line["t"] = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vexilo::probe
