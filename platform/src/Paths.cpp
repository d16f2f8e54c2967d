/// \file
/// XDG base directories for Vexilo's folders.
#include "vexilo/platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PrivateFolder.h"

namespace vexilo::platform {
namespace {

/// An XDG variable counts only when it holds an absolute path; relative values are invalid by the standard.
std::filesystem::path absoluteVariable(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read-only use of the environment
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

}  // namespace

std::filesystem::path homeDirectory() {
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

std::filesystem::path supportDirectory() {
    auto base = absoluteVariable("XDG_DATA_HOME");
    if (base.empty()) {
        base = homeDirectory() / ".local" / "share";
    }
    return base / "Vexilo";
}

namespace {

/// $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path configHome() {
    auto base = absoluteVariable("XDG_CONFIG_HOME");
    if (base.empty()) {
        base = homeDirectory() / ".config";
    }
    return base;
}

}  // namespace

std::filesystem::path configDirectory() {
    return configHome() / "Vexilo";
}

std::array<std::filesystem::path, 2> chromeDataDirectories() {
    const auto base = configHome();
    return {base / "google-chrome", base / "chromium"};
}

std::filesystem::path whatsAppDesktopContainer() {
    // WhatsApp Desktop has no Linux build; its macOS layout under the home folder is kept so that a copied
    // container is found where the sidebar has always looked.
    return homeDirectory() / "Library" / "Group Containers" / "group.net.whatsapp.WhatsApp.shared";
}

std::filesystem::path cacheDirectory() {
    auto base = absoluteVariable("XDG_CACHE_HOME");
    if (base.empty()) {
        base = homeDirectory() / ".cache";
    }
    return base / "Vexilo";
}

std::filesystem::path runtimeDirectory() {
    auto base = absoluteVariable("XDG_RUNTIME_DIR");
    if (base.empty()) {
        return supportDirectory();
    }
    return base / "vexilo";
}

bool createPrivateDirectories(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return false;
    }
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // Another user's folder is never private to us: its owner may change its mode or replace what we put in.
    if (info.st_uid != ::geteuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

Expected<void, std::string> createRuntimeDirectories(const std::filesystem::path& folder) {
    const bool created = createPrivateDirectories(folder);
    const int creationError = errno;
    switch (checkPrivateFolder(folder.c_str())) {
        case FolderPrivacy::unreadable:
            return Unexpected(folder.string() + ": " + errorText(created ? errno : creationError));
        case FolderPrivacy::symbolicLink:
            return Unexpected(folder.string() + " is a symbolic link, not a private folder");
        case FolderPrivacy::anotherUsers:
            return Unexpected(folder.string() + " belongs to another user, so it is not private");
        case FolderPrivacy::sharedWrites:
            if (created) {
                return Unexpected(folder.string() +
                                  " may be written by its group or others, so it is not private");
            }
            break;
        case FolderPrivacy::notAFolder:
        case FolderPrivacy::isPrivate:
            break;
    }
    if (!created) {
        return Unexpected(folder.string() + ": " + errorText(creationError));
    }
    return {};
}

}  // namespace vexilo::platform
