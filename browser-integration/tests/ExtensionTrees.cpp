/// \file
/// Builders of the integration's test trees.
#include "ExtensionTrees.h"

#include <fstream>
#include <stdexcept>

namespace vexilo::browserintegration::testing {

namespace fs = std::filesystem;

// Creates any missing parent folders first, then truncates an existing file so that it ends up
// holding exactly `text`. Binary mode keeps line endings as given. The stream check after writing
// turns an open or write failure into an exception, so a test stops at the broken setup.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream output(file, std::ios::binary | std::ios::trunc);
    output << text;
    if (!output) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string rather
// than an error, because the stream state is never checked.
std::string readFile(const fs::path& file) {
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

void writeExtension(const fs::path& folder, const std::string& version, const std::string& script) {
    const nlohmann::json manifest{{"manifest_version", 3},
                                  {"name", "Vexilo"},
                                  {"version", version},
                                  {"key", kExtensionKey},
                                  {"background", {{"service_worker", "background.js"}}}};
    writeFile(folder / "manifest.json", manifest.dump(2));
    writeFile(folder / "native-origin.txt", std::string(kExtensionOrigin) + "\n");
    writeFile(folder / "scripts" / "background.js", script);
}

void writeProfileEntry(const fs::path& data, const std::string& profile, const std::string& file,
                       const nlohmann::json& entry) {
    // The entry is placed at extensions.settings.<extension id>, and the file is replaced as a
    // whole, so nothing else survives in that profile file.
    const nlohmann::json preferences{{"extensions", {{"settings", {{kExtensionID, entry}}}}}};
    writeFile(data / profile / file, preferences.dump());
}

nlohmann::json unpackedEntry(const fs::path& folder, const nlohmann::json& extra) {
    // `extra` is merged over these base members with update, so its keys win. A non-object
    // `extra`, such as the default null, is ignored.
    nlohmann::json entry{{"location", 4}, {"path", folder.string()}, {"state", 1}};
    if (extra.is_object()) {
        entry.update(extra);
    }
    return entry;
}

FileStamp stampOf(const fs::path& path) {
    struct stat info {};
    // lstat stamps a symbolic link itself, not its target.
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    // st_mtim carries nanoseconds, so two writes within the same second still differ wherever the
    // filesystem records them.
    return {info.st_ino, info.st_mtim};
}

IntegrationTree::IntegrationTree() {
    writeExtension(paths().sourceExtension(), "0.5.5");
    writeFile(paths().hostProgram(), "#!/bin/sh\n");
    // The host only has to exist and be runnable. Replacing the permissions with owner_all gives
    // the owner read, write and execute, and clears every group and other bit.
    fs::permissions(paths().hostProgram(), fs::perms::owner_all);
}

}  // namespace vexilo::browserintegration::testing
