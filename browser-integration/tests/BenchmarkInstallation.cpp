/// \file
/// The benchmarks' installation, with preference files of Chrome's shape.
#include "BenchmarkInstallation.h"

namespace vexilo::browserintegration::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// 2 MB over 60 files makes chunks of 2097152 / 60 = 34952 bytes (integer division).
constexpr int kExtensionFiles = 60;
constexpr std::size_t kExtensionBytes = 2 * 1024 * 1024;
constexpr std::size_t kPreferenceBytes = 1024 * 1024;

/// About `bytes` of preferences in Chrome's shape, with the extension's entry among other extensions.
std::string preferencesOf(const fs::path& loadedFrom, std::size_t bytes) {
    json settings = json::object();
    // The entry is loaded from the staged folder, so the staged folder is the browser's loaded
    // copy and synchronisation finds it unchanged.
    settings[kExtensionID] = unpackedEntry(loadedFrom, {{"disable_reasons", json::array()}});
    json preferences{{"extensions", {{"settings", settings}}}, {"history", json::array()}};
    // The whole document is serialised again on every pass. The loop stops at the first dump of at
    // least `bytes`, so it overshoots by at most one extension entry and its 40 history records.
    for (int i = 0; preferences.dump().size() < bytes; ++i) {
        const std::string id = "extension" + std::to_string(i);
        preferences["extensions"]["settings"][id] = {{"location", 1},
                                                     {"state", 1},
                                                     {"path", "/opt/" + id},
                                                     {"granted", {{"api", {"tabs", "storage"}}}}};
        for (int j = 0; j < 40; ++j) {
            preferences["history"].push_back({{"url", "https://example.com/" + std::to_string(i * 40 + j)},
                                              {"visits", j},
                                              {"title", "A page title of ordinary length"}});
        }
    }
    return preferences.dump();
}

}  // namespace

BenchmarkInstallation::BenchmarkInstallation() {
    const auto paths = tree_.paths();
    writeExtension(paths.sourceExtension(), "0.5.5");
    const std::string chunk(kExtensionBytes / kExtensionFiles, 'x');
    // Writes 57 files, ten per "part" folder: file0 to file9 in part0, and so on up to file50 to
    // file56 in part5.
    for (int i = 0; i < kExtensionFiles - 3; ++i) {
        writeFile(paths.sourceExtension() / ("part" + std::to_string(i / 10)) /
                      ("file" + std::to_string(i) + ".js"),
                  chunk);
    }
    // The three profiles sit under Chrome's data folder, which is where the benchmark's profile
    // counts and loaded-copy walk look.
    for (const char* profile : {"Default", "Profile 1", "Profile 2"}) {
        writeFile(tree_.chrome() / profile / "Preferences",
                  preferencesOf(paths.stagedExtension(), kPreferenceBytes));
    }
    // The first construction stages the extension and writes the manifests, and its result is
    // discarded. Every timed construction after it meets an installation that is already in step.
    construct();
}

std::unique_ptr<BrowserExtensionIntegration> BenchmarkInstallation::construct() const {
    return std::make_unique<BrowserExtensionIntegration>(
        tree_.paths(), platform::PreferencesStore::named(platform::kAppPreferencesDomain),
        std::make_unique<BrowserDesktop>());
}

}  // namespace vexilo::browserintegration::testing
