/*
 * Polls the thread names listed under /proc/self/task, without pumping events, until none reads
 * "Thread (pooled)" or 10 seconds pass; whether the wait timed out is dropped.
 */
#include "PooledThreads.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "WaitUntil.h"

namespace vexilo::testing {
namespace {

// The name Qt gives every thread of a QThreadPool.
bool anyPooledThread() {
    // If the task folder cannot be read, the iteration is empty and no pooled thread is reported.
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "Thread (pooled)") {
            return true;
        }
    }
    return false;
}

}  // namespace

void awaitPooledThreadsEnded() {
    static_cast<void>(waitUntil([] { return !anyPooledThread(); }, std::chrono::seconds(10), kNoPump));
}

}  // namespace vexilo::testing
