/// \file
/// The synchronisation of the extension's copies and host manifests, and the registration check.
#include "browser-integration/ExtensionStaging.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <algorithm>
#include <cerrno>

#include "browser-integration/ChromeProfiles.h"
#include "common/Json.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Owner read and write only; makeOwnerOnly compares just the permission bits, mode & 07777,
// against this.
constexpr mode_t kManifestMode = 0600;

Unexpected<SetupFailure> systemFailure(int error) {
    return Unexpected(SetupFailure::system(platform::errorText(error)));
}

Unexpected<SetupFailure> setupFailure(BrowserSetupError error) {
    return Unexpected(SetupFailure::of(error));
}

/// An executable regular file, links followed.
bool isExecutableFile(const fs::path& file) {
    // stat follows links, so a link to an executable program passes; access then checks execute
    // permission.
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

bool itemExists(const fs::path& path) {
    struct stat info {};
    // Uses lstat, so a dangling link counts as existing; replaceExtension relies on this to choose
    // between exchange and a plain rename.
    return ::lstat(path.c_str(), &info) == 0;
}

/// Removes a folder tree when it goes out of scope; failures are ignored.
class RemovedOnExit {
  public:
    explicit RemovedOnExit(fs::path folder) : folder_(std::move(folder)) {}
    // Runs on every return from replaceExtension: after a successful exchange the temporary name
    // holds the old tree, after a failure the partial copy, and either is removed.
    ~RemovedOnExit() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    RemovedOnExit(const RemovedOnExit&) = delete;
    RemovedOnExit& operator=(const RemovedOnExit&) = delete;

  private:
    fs::path folder_;
};

/// The installed manifest as an object; its read and parse failures are the system's.
Expected<json, SetupFailure> readSourceManifest(const fs::path& source) {
    const auto bytes = readRegularFile(source / "manifest.json", kMaximumJsonFileBytes);
    if (!bytes) {
        // A read failure keeps its errno text, e.g. EFBIG above the 64 MiB limit.
        return systemFailure(bytes.error());
    }
    json manifest;
    try {
        // Parses with exceptions, unlike readJsonObject, so the parser's own message reaches the
        // user.
        manifest = json::parse(*bytes);
    } catch (const json::parse_error& error) {
        return Unexpected(SetupFailure::system(error.what()));
    }
    // Valid JSON that is not an object, such as an array, counts as an identity problem, not a
    // system one.
    if (!manifest.is_object()) {
        return setupFailure(BrowserSetupError::ExtensionIdentityMissing);
    }
    return manifest;
}

/// Makes `file` owner read and write only, unless it already is.
Expected<void, SetupFailure> makeOwnerOnly(const fs::path& file) {
    // With O_NOFOLLOW, fchmod acts on the opened file itself, not on a link's target.
    const platform::UniqueDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.valid() && ::fstat(fd.get(), &info) == 0) {
        // Nothing is changed when the bits already match.
        if ((info.st_mode & 07777) == kManifestMode) {
            return {};
        }
        if (::fchmod(fd.get(), kManifestMode) != 0) {
            return systemFailure(errno);
        }
        return {};
    }
    // Reached when open or fstat fails, e.g. for a file without read permission. chmod by name
    // then tries once more, and its error is returned.
    if (::chmod(file.c_str(), kManifestMode) != 0) {
        return systemFailure(errno);
    }
    return {};
}

}  // namespace

Expected<void, SetupFailure> copyFolder(const fs::path& source, const fs::path& destination) {
    // mkdir fails when the destination exists, so a copy never merges into an existing tree; 0700
    // keeps the copy private.
    if (::mkdir(destination.c_str(), 0700) != 0) {
        return systemFailure(errno);
    }
    std::error_code error;
    fs::recursive_directory_iterator items(source, error);
    // A listing or status error stops the loop and is returned below as a system failure.
    for (; !error && items != fs::recursive_directory_iterator(); items.increment(error)) {
        const auto status = items->symlink_status(error);
        if (error) {
            break;
        }
        // The relative path keeps the layout: source/a/b.js goes to destination/a/b.js. The walk
        // visits a folder before its contents, so the target's parent already exists.
        const fs::path target = destination / items->path().lexically_relative(source);
        if (fs::is_directory(status)) {
            if (::mkdir(target.c_str(), 0700) != 0) {
                return systemFailure(errno);
            }
        } else if (fs::is_regular_file(status)) {
            // A failed copy sets error, and the loop exit reports it.
            if (!fs::copy_file(items->path(), target, error)) {
                break;
            }
        } else {
            // Links and special files stop the copy; in replaceExtension the partial folder is
            // removed on exit.
            return setupFailure(BrowserSetupError::UnsafePath);
        }
    }
    if (error) {
        return systemFailure(error.value());
    }
    return {};
}

// copier_ performs each folder copy in replaceExtension.
ExtensionStaging::ExtensionStaging(IntegrationPaths paths, FolderCopier copier)
    : paths_(std::move(paths)), copier_(std::move(copier)) {}

// Checks everything about the installed extension before writing anything. It then brings each
// loaded copy and the staged folder up to the source, and writes the host manifests last.
Expected<SyncResult, SetupFailure> ExtensionStaging::synchronize() const {
    const auto source = sourceDirectory(paths_.sourceExtension());
    if (!source) {
        return Unexpected(source.error());
    }
    const auto origin = allowedOrigin(*source);
    if (!origin) {
        return Unexpected(origin.error());
    }
    const auto manifest = readSourceManifest(*source);
    if (!manifest) {
        return Unexpected(manifest.error());
    }
    // The key selects the loaded copies: loadedExtensionDirectories keeps only folders whose
    // manifest key equals it.
    const auto key = common::stringMember(*manifest, "key");
    if (!key || key->empty()) {
        return setupFailure(BrowserSetupError::ExtensionIdentityMissing);
    }
    // Each target's version is compared against this, so a source version that cannot be parsed
    // stops the setup.
    const auto sourceVersion = manifestVersion(*manifest);
    if (!sourceVersion) {
        return setupFailure(BrowserSetupError::ExtensionIdentityMissing);
    }
    if (!isExecutableFile(paths_.hostProgram())) {
        return setupFailure(BrowserSetupError::HostMissing);
    }
    // Made before anything is written, so a host path the manifest cannot carry changes nothing.
    const auto manifestText = hostManifestText(*origin);
    if (!manifestText) {
        return Unexpected(manifestText.error());
    }
    // Taken once and reused: each target is compared against it, both here and inside
    // replaceExtension.
    const auto sourceSnapshot = snapshot(*source);
    if (!sourceSnapshot) {
        return Unexpected(sourceSnapshot.error());
    }

    SyncResult result;
    result.loadedDirectories = loadedExtensionDirectories(paths_, *source, *key);
    struct Target {
        fs::path folder;
        bool loaded;
    };
    std::vector<Target> targets;
    // Loaded copies come first, then the staged folder unless a browser already loads from it. The
    // loaded list holds no duplicates, so each folder is handled once.
    for (const auto& folder : result.loadedDirectories) {
        targets.push_back({folder, true});
    }
    // Normalised so it can match the loaded folders, which are normal paths.
    const fs::path staged = normalPath(paths_.stagedExtension());
    if (std::find(result.loadedDirectories.begin(), result.loadedDirectories.end(), staged) ==
        result.loadedDirectories.end()) {
        targets.push_back({staged, false});
    }

    for (const auto& target : targets) {
        const auto targetManifest = readJsonObject(target.folder / "manifest.json");
        const auto targetVersion = targetManifest ? manifestVersion(*targetManifest) : std::nullopt;
        if (targetVersion && *targetVersion > *sourceVersion) {
            ++result.preservedCount;
            continue;
        }
        const auto targetSnapshot = snapshot(target.folder);
        // A staged folder that does not exist yet fails its snapshot but still goes on to
        // replaceExtension, which creates it.
        if (target.loaded && !targetSnapshot) {
            continue;  // a loaded copy that cannot be read safely is left to the user
        }
        // A failed snapshot counts as a difference. Only loaded copies that differed are counted,
        // so rewriting the staged folder never adds to updatedCount.
        const bool differed = !targetSnapshot || *targetSnapshot != *sourceSnapshot;
        if (auto replaced = replaceExtension(*source, target.folder, *sourceSnapshot); !replaced) {
            return Unexpected(replaced.error());
        }
        if (differed && target.loaded) {
            ++result.updatedCount;
        }
    }

    // Written after all the folders, so a failed copy leaves the host manifests as they were.
    if (auto written = writeHostManifests(*manifestText); !written) {
        return Unexpected(written.error());
    }
    return result;
}

Expected<void, SetupFailure> ExtensionStaging::replaceExtension(const fs::path& source,
                                                                const fs::path& destination,
                                                                const ExtensionSnapshot& upToDate) const {
    // The destination may not exist yet, so no existing folder is required.
    if (!safeUserPath(paths_.home, destination, false)) {
        return setupFailure(BrowserSetupError::UnsafePath);
    }
    const bool destinationExists = itemExists(destination);
    if (destinationExists) {
        const auto current = snapshot(destination);
        if (!current) {
            return Unexpected(current.error());
        }
        // An up-to-date tree is left untouched, so repeated runs copy nothing.
        if (*current == upToDate) {
            return {};
        }
    }
    const fs::path parent = destination.parent_path();
    if (!platform::createPrivateDirectories(parent)) {
        return systemFailure(errno);
    }
    // The temporary folder sits in the destination's parent, because renameat2 needs both names on
    // one filesystem.
    const fs::path temporary =
        parent / ("ChromeExtension-stage-" +
                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    const RemovedOnExit removeTemporary(temporary);
    if (auto copied = copier_(source, temporary); !copied) {
        return Unexpected(copied.error());
    }
    // Exchanged in one step, so a browser reading the folder sees the old or the new tree, never a mix; the
    // old tree is then removed under the temporary name.
    const unsigned flags = destinationExists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), flags) != 0) {
        return systemFailure(errno);
    }
    return {};
}

Expected<std::string, SetupFailure> ExtensionStaging::hostManifestText(const std::string& origin) const {
    // nlohmann's default object keeps keys sorted, so the dumped text is stable and a plain text
    // comparison can decide whether to rewrite a file.
    const json manifest{
        {"allowed_origins", json::array({origin})},
        {"description", "Vexilo browser translation bridge"},
        {"name", kHostName},
        {"path", paths_.hostProgram().string()},
        {"type", "stdio"},
    };
    try {
        // dump throws type_error on a string that is not valid UTF-8, e.g. such a host program
        // path; that is reported as EILSEQ.
        return manifest.dump(2);
    } catch (const json::type_error&) {
        return systemFailure(EILSEQ);
    }
}

Expected<void, SetupFailure> ExtensionStaging::writeHostManifests(const std::string& text) const {
    // Every path is checked before any is written, so one unsafe path leaves all the manifests
    // untouched.
    const auto manifests = paths_.hostManifests();
    for (const auto& file : manifests) {
        if (!safeUserPath(paths_.home, file, false)) {
            return setupFailure(BrowserSetupError::UnsafePath);
        }
    }
    for (const auto& file : manifests) {
        // A file that is unreadable or has different text is rewritten atomically; an identical
        // one is kept.
        const auto existing = readRegularFile(file, kMaximumJsonFileBytes);
        if (!existing || *existing != text) {
            if (!platform::createPrivateDirectories(file.parent_path())) {
                return systemFailure(errno);
            }
            if (auto written = platform::writePrivateFileAtomically(file, text); !written) {
                return Unexpected(SetupFailure::system(written.error().message));
            }
        }
        // Applied even when the content was already right, e.g. to a file left with mode 0644.
        if (auto owned = makeOwnerOnly(file); !owned) {
            return owned;
        }
    }
    return {};
}

bool ExtensionStaging::registered() const {
    // Compares JSON values, so key order and formatting do not matter. The origins must be exactly
    // the one kExtensionOrigin.
    const json origins = json::array({kExtensionOrigin});
    for (const auto& file : paths_.hostManifests()) {
        const auto manifest = readJsonObject(file);
        if (!manifest) {
            // Any missing or unparsable host manifest means not registered.
            return false;
        }
        if (common::stringMember(*manifest, "path") != paths_.hostProgram().string() ||
            !isExecutableFile(paths_.hostProgram()) || manifest->value("name", json()) != kHostName ||
            manifest->value("type", json()) != "stdio" ||
            manifest->value("allowed_origins", json()) != origins) {
            return false;
        }
    }
    // Only the presence of the staged manifest is tested, not its content or version.
    return itemExists(paths_.stagedExtension() / "manifest.json");
}

}  // namespace vexilo::browserintegration
