#include "QtThreadEnds.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "WaitUntil.h"

namespace vexilo::testing {
namespace {

constexpr auto kThreadEnd = std::chrono::seconds(10);

/// Whether a thread of this process carries `name` (as the kernel keeps it: its first 15 bytes).
bool anyThreadNamed(std::string_view name) {
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        std::string taskName;
        std::getline(std::ifstream(task.path() / "comm"), taskName);
        if (taskName == name) {
            return true;
        }
    }
    return false;
}

void awaitNoThreadNamed(std::string_view name) {
    static_cast<void>(waitUntil([name] { return !anyThreadNamed(name); }, kThreadEnd, kNoPump));
}

}  // namespace

void awaitPooledThreadsEnded() {
    awaitNoThreadNamed("Thread (pooled)");
}

void awaitDBusThreadEnded() {
    // The thread is named after its class, QDBusConnectionManager, cut to the kernel's 15 bytes.
    awaitNoThreadNamed("QDBusConnection");
}

}  // namespace vexilo::testing
