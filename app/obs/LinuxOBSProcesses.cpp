/// \file
/// OBS processes from /proc and QProcess.
#include "app/obs/LinuxOBSProcesses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>

#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/RunningProcesses.h"

namespace vexilo::obs {
namespace {

constexpr char kExecutableName[] = "obs";

}  // namespace

const char* const LinuxOBSProcesses::kDefaultExecutable = VEXILO_OBS_EXECUTABLE;

LinuxOBSProcesses::LinuxOBSProcesses(std::string executable) : executable_(std::move(executable)) {}

std::vector<RunningOBS> LinuxOBSProcesses::running() {
    std::vector<RunningOBS> found;
    for (const auto& process : platform::runningProcesses()) {
        if (process.executableName != kExecutableName) {
            continue;
        }
        // Only the user's own OBS can be driven, and its full path tells the configured one from others.
        const auto entry = std::filesystem::path("/proc") / std::to_string(process.pid);
        struct stat owner {};
        if (::stat(entry.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) {
            continue;
        }
        std::error_code unreadable;
        const auto executable = std::filesystem::read_symlink(entry / "exe", unreadable);
        if (!unreadable && executable.filename() == kExecutableName) {
            found.push_back({process.pid, executable.string()});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return found;
}

QCoro::Task<Expected<RunningOBS, OBSError>> LinuxOBSProcesses::launch() {
    std::error_code error;
    if (!std::filesystem::is_regular_file(executable_, error)) {
        co_return Unexpected(failure("未找到经过验证的 OBS：" + executable_));
    }
    QStringList arguments;
    for (const auto& argument : kOBSLaunchArguments) {
        arguments << QString::fromStdString(argument);
    }
    QProcess process;
    process.setProgram(QString::fromStdString(executable_));
    process.setArguments(arguments);
    // Started as an application of its own: OBS keeps its log in its own folder and shares neither our
    // terminal nor our standard streams.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        co_return Unexpected(
            OBSSystemError{"OBS could not be started: " + process.errorString().toStdString()});
    }
    co_return RunningOBS{static_cast<pid_t>(pid), std::filesystem::canonical(executable_, error).string()};
}

bool LinuxOBSProcesses::terminate(pid_t pid) {
    return ::kill(pid, SIGTERM) == 0;
}

}  // namespace vexilo::obs
