// The process list over a made-up /proc: the executable's name, comm when the executable cannot be read,
// and entries that are not processes or tell nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/RunningProcesses.h"

using vexilo::platform::RunningProcess;
using vexilo::platform::runningProcesses;

namespace {

// Sorting by pid makes the comparison independent of the order in which the folder is listed.
std::vector<RunningProcess> sorted(std::vector<RunningProcess> processes) {
    std::sort(processes.begin(), processes.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    return processes;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

TEST(RunningProcesses, NamesEachProcessByItsExecutableElseItsCommandName) {
    vexilo::testing::TemporaryFolder proc;
    // process makes a numbered entry under the made-up /proc and returns its path.
    const auto process = [&](const char* pid) {
        std::filesystem::create_directory(proc.path() / pid);
        return proc.path() / pid;
    };
    // For 101 the executable link's file name wins over comm.
    std::filesystem::create_symlink("/opt/wechat/wechat", process("101") / "exe");
    writeFile(proc.path() / "101" / "comm", "wechat-renamed\n");
    writeFile(process("102") / "comm", "WeChat.exe\n");  // executable unreadable
    // For 103 the link's target need not exist; its file name is still used.
    std::filesystem::create_symlink("/nonexistent/whatsapp", process("103") / "exe");  // gone binary
    // An entry with neither exe nor comm tells nothing and is dropped.
    process("104");                                                                    // vanished while read
    // A name that is not a number such as self, a plain file such as 105, and pid 0 are not
    // processes.
    writeFile(process("self") / "comm", "not-a-process\n");
    writeFile(proc.path() / "105", "a file\n");
    writeFile(process("0") / "comm", "zero\n");

    EXPECT_EQ(sorted(runningProcesses(proc.path())),
              (std::vector<RunningProcess>{{101, "wechat"}, {102, "WeChat.exe"}, {103, "whatsapp"}}));
    // A missing /proc folder gives an empty list, not an error.
    EXPECT_TRUE(runningProcesses(proc.path() / "missing").empty());
}

TEST(RunningProcesses, TheRealListHoldsThisProgram) {
    const auto processes = runningProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](auto& process) { return process.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    // The real /proc names this test program by its executable.
    EXPECT_EQ(self->executableName, "vexilo_platform_tests");
}
