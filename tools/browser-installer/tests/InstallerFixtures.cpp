/// \file
/// Staged installations and runs of the tool through posix_spawn, so arguments may hold any bytes.
#include "InstallerFixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "ExtensionTrees.h"
#include "StagedLibraries.h"
#include "vexilo/platform/AppInfo.h"
#include "vexilo/platform/UniqueDescriptor.h"

// Lets posix_spawn hand this process's environment to the tool as it is.
extern char** environ;  // NOLINT(readability-redundant-declaration): posix_spawn passes it on

namespace vexilo::browserinstaller::testing {

namespace fs = std::filesystem;
using platform::UniqueDescriptor;

namespace {

// A run longer than this is killed, and its status is reported as -1.
constexpr auto kRunLimit = std::chrono::minutes(1);

struct Pipe {
    UniqueDescriptor read;
    UniqueDescriptor write;
};

Pipe makePipe() {
    std::array<int, 2> ends{};
    // O_CLOEXEC keeps these descriptors out of the tool; dup2 makes copies on descriptors 1 and 2
    // without that flag, so only those copies survive the exec.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return {UniqueDescriptor(ends[0]), UniqueDescriptor(ends[1])};
}

/// Reads both pipes to their end, or until the deadline passes; false when it passed.
bool drain(Pipe& output, Pipe& error, std::string& outputText, std::string& errorText,
           std::chrono::steady_clock::time_point deadline) {
    // Both read ends are polled together, so a tool that fills one pipe cannot stall while the
    // other is being read.
    std::array<pollfd, 2> watched{pollfd{output.read.get(), POLLIN, 0}, pollfd{error.read.get(), POLLIN, 0}};
    std::array<std::string*, 2> texts{&outputText, &errorText};
    // A read end already closed has descriptor -1; it is left out of the count, and poll skips
    // negative descriptors.
    int open = 0;
    for (const auto& item : watched) {
        open += item.fd >= 0 ? 1 : 0;
    }
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Once the deadline has passed, it returns false and the caller kills the tool.
        if (left.count() <= 0) {
            return false;
        }
        if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> buffer{};
            const ssize_t count = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                texts[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                watched[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

}  // namespace

ToolRun runInstaller(const std::vector<std::string>& arguments, const fs::path& workingFolder,
                     bool closedOutput) {
    Pipe output = makePipe();
    Pipe error = makePipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.write.get(), STDERR_FILENO);
    if (!workingFolder.empty()) {
        // The _np extension of glibc changes the child's working folder before the exec; the test
        // process keeps its own.
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    }
    std::string program = VEXILO_BROWSER_INSTALLER_PROGRAM;
    // argv[0] is the program path, followed by the arguments unchanged; `texts` must outlive the
    // spawn, since argv points into its strings.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    // The parent drops its write ends; while it held them, drain would never see end of file.
    output.write.reset();
    error.write.reset();
    if (closedOutput) {
        // Closing the only read end before the tool writes makes its write to standard output
        // fail.
        output.read.reset();
    }
    ToolRun run;
    const bool ended =
        drain(output, error, run.output, run.error, std::chrono::steady_clock::now() + kRunLimit);
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    // waitpid is retried on EINTR so the child is always reaped, including after the kill.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The status is -1 when the run timed out or the tool did not exit normally, for example when
    // a signal ended it.
    run.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// prefix_ is built from folder_, which is declared before it and therefore already exists.
StagedInstallation::StagedInstallation(const std::string& folderName) : prefix_(folder_.path() / folderName) {
    const auto installed = paths();
    // 0.5.5 is the version the tests' manifestWith also writes.
    browserintegration::testing::writeExtension(installed.sourceExtension(), "0.5.5");
    // An empty zip archive (its end record alone): the tool never reads it, an installation carries it.
    std::string emptyArchive(22, '\0');
    emptyArchive.replace(0, 4, "PK\x05\x06");
    browserintegration::testing::writeFile(installed.archive(), emptyArchive);
    browserintegration::testing::writeFile(appInfo(), kAppInfo);
    fs::create_directories(installed.hostProgram().parent_path());
    // The built host is copied to the installation's hostProgram path, with its parent folder
    // created first.
    fs::copy_file(VEXILO_BROWSER_HOST_PROGRAM, installed.hostProgram());
    vexilo::testing::linkPrivateLibraries(prefix_);
}

fs::path StagedInstallation::appInfo() const {
    // Derived through AppInfo, as the tool itself derives it, so the tests and the tool look at
    // the same file.
    return platform::AppInfo::fileForPrefix(prefix_);
}

}  // namespace vexilo::browserinstaller::testing
