/// \file
/// Keeps the extension's copies and the browsers' host manifests in step with the installation: the staged
/// folder and every copy a browser loaded are brought up to the installed extension unless they are newer,
/// and each browser gets an owner-only manifest naming the installed host.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser-integration/BrowserSetupError.h"
#include "browser-integration/ExtensionFiles.h"
#include "browser-integration/IntegrationPaths.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserintegration {

struct SyncResult {
    /// Copies a browser loaded whose content was replaced.
    int updatedCount = 0;
    /// Copies left alone because they carry a newer version.
    int preservedCount = 0;
    /// The copies a browser loaded, as found before staging.
    std::vector<std::filesystem::path> loadedDirectories;
};

/// Copies the folder `source` to the new folder `destination`; a seam so tests can fail it midway.
using FolderCopier = std::function<Expected<void, SetupFailure>(const std::filesystem::path& source,
                                                                const std::filesystem::path& destination)>;

/// The recursive copy used by default: folders 0700, files with their own modes; links and other items fail.
Expected<void, SetupFailure> copyFolder(const std::filesystem::path& source,
                                        const std::filesystem::path& destination);

class ExtensionStaging {
  public:
    explicit ExtensionStaging(IntegrationPaths paths, FolderCopier copier = copyFolder);

    /// Proves the installation complete, brings every copy up to it and writes the host manifests. A
    /// failure leaves the copies already replaced in their new state and the manifests as they were.
    Expected<SyncResult, SetupFailure> synchronize() const;

    /// Replaces `destination` by a copy of `source` in one step, unless its snapshot equals `upToDate`.
    Expected<void, SetupFailure> replaceExtension(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination,
                                                  const ExtensionSnapshot& upToDate) const;

    /// True when both browsers' manifests name this installation's host for the extension's origin and the
    /// staged folder holds a "manifest.json".
    bool registered() const;

    /// The host manifest as written: five members, sorted, pretty-printed; EILSEQ's text when the host's path
    /// is not UTF-8, which a JSON manifest cannot carry.
    Expected<std::string, SetupFailure> hostManifestText(const std::string& origin) const;

  private:
    Expected<void, SetupFailure> writeHostManifests(const std::string& text) const;

    IntegrationPaths paths_;
    FolderCopier copier_;
};

}  // namespace vexilo::browserintegration
