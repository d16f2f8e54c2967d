/// \file
/// The integration's folders from the platform layer and the running program's location.
#include "browser-integration/IntegrationPaths.h"

#include "vexilo/platform/Paths.h"

namespace vexilo::browserintegration {

// std::filesystem::absolute reports failure through `ignored` and returns an empty path, which
// stays empty after normalising. A trailing separator leaves an empty filename: "/a/b/" becomes
// "/a/b", while "/" has no relative path and is kept as the root.
std::filesystem::path normalPath(const std::filesystem::path& path) {
    std::error_code ignored;
    auto normal = std::filesystem::absolute(path, ignored).lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) {
        normal = normal.parent_path();
    }
    return normal;
}

IntegrationPaths IntegrationPaths::forPrefix(const std::filesystem::path& prefix) {
    const auto browsers = platform::chromeDataDirectories();
    return {normalPath(platform::homeDirectory()),
            normalPath(platform::supportDirectory()),
            {normalPath(browsers[0]), normalPath(browsers[1])},
            normalPath(prefix)};
}

IntegrationPaths IntegrationPaths::current() {
    std::error_code error;
    // Read through /proc/self/exe, "/opt/x/bin/vexilo" gives the prefix "/opt/x". If the link
    // cannot be read, the prefix falls back to /usr.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return forPrefix(error ? std::filesystem::path("/usr") : executable.parent_path().parent_path());
}

std::vector<std::filesystem::path> IntegrationPaths::hostManifests() const {
    std::vector<std::filesystem::path> manifests;
    for (const auto& data : browserData) {
        // Each data folder gets <data>/NativeMessagingHosts/app.vexilo.browser.json, in the same
        // order as browserData.
        manifests.push_back(data / "NativeMessagingHosts" / (std::string(kHostName) + ".json"));
    }
    return manifests;
}

}  // namespace vexilo::browserintegration
