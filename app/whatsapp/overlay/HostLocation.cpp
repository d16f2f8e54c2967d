/*
 * Picks the browser host path from the "--host" switch or from candidates near the running
 * executable. A candidate counts only after stat checks on the file and on its folder. The switch
 * value and the installed path are returned without those checks. The running program's path comes
 * from /proc/self/exe.
 */
#include "app/whatsapp/overlay/HostLocation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

namespace vexilo::whatsapp {

namespace {
constexpr std::string_view kHostName = "vexilo-browser-host";
constexpr std::string_view kInstalledHost = "/usr/bin/vexilo-browser-host";

bool safeOwnerAndMode(const struct stat& status) {
    // Root or the effective user must own the entry, and no group or other write bit may be set;
    // for example, mode 0775 fails on S_IWGRP.
    const bool owner = status.st_uid == 0 || status.st_uid == geteuid();
    return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

std::optional<std::string> commandLineSwitch(const std::vector<std::string>& arguments,
                                             std::string_view name) {
    // Starts at 1, so the program's name never counts as a switch.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index] != name)
            continue;
        if (index + 1 == arguments.size())
            return std::nullopt;
        return arguments[index + 1];
    }
    return std::nullopt;
}

std::vector<std::string> programArguments() {
    std::vector<std::string> arguments;
    // Without a QCoreApplication the list is empty, so every switch reads as absent.
    if (QCoreApplication::instance() == nullptr)
        return arguments;
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toStdString());
    return arguments;
}

bool isTrustedExecutable(const std::filesystem::path& file) {
    struct stat status {};
    // stat follows symlinks, so the owner and mode checked are the target's.
    if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !safeOwnerAndMode(status))
        return false;
    if (access(file.c_str(), X_OK) != 0)
        return false;
    struct stat folder {};
    return stat(file.parent_path().c_str(), &folder) == 0 && safeOwnerAndMode(folder);
}

std::filesystem::path hostExecutable(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& executable) {
    if (auto given = commandLineSwitch(arguments, "--host"))
        return *given;
    const auto folder = executable.parent_path();
    for (const auto& candidate : {folder / kHostName, folder.parent_path() / "browser-host" / kHostName}) {
        if (isTrustedExecutable(candidate))
            return candidate;
    }
    // The installed path is returned even when it fails the trust checks.
    return std::filesystem::path(kInstalledHost);
}

std::filesystem::path hostExecutable() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, an empty path is passed. The candidates then become relative
    // names such as "vexilo-browser-host", which stat resolves against the working directory.
    return hostExecutable(programArguments(), error ? std::filesystem::path() : executable);
}

}  // namespace vexilo::whatsapp
