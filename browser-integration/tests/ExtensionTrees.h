/// \file
/// Hand-written trees for the integration's tests: an installation prefix with an extension and a host,
/// browser profiles with the extension's entry, and loaded copies of the extension.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "TemporaryFolder.h"
#include "browser-integration/IntegrationPaths.h"

namespace vexilo::browserintegration::testing {

/// The key whose extension identifier is the product's.
inline constexpr const char* kExtensionKey =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA5Vrfiq6R489xIdel9TS8QBwJQiMJUs5SOmDU5N4uMaBiMuRCa7Qgn2Jmgzm/"
    "M10Ub5kluMjkt5Xf2JhTc/FusSew+c1vTdBPHoRLr2g5UbQr8l8dVG+IBYbwNkamnWoaykVJym1X4AuUzBSkWGLRydXxIvUJqYx/"
    "6Tbzp5paiutW0Hc1NvbEARpmAtoJSr/eqVJZ2quy+1n6c4hOu5cR5MhX6QhY1FSOfFOWVKKgshq/"
    "LCDH2hsLxZjufYsp7D7qeiMQMT8lklCxAeZB7W7w0D/"
    "rtQdq1XIAR+TDX3TZz7WFFFGg9qxEcKrJbKX0fvsgPkYzmjgPOF4au6yaxlX8VwIDAQAB";

/// Writes `text` to `file`, creating its folders.
void writeFile(const std::filesystem::path& file, const std::string& text);
std::string readFile(const std::filesystem::path& file);

/// An extension folder: manifest.json with `version` and the product's key, native-origin.txt and a
/// script holding `script`.
void writeExtension(const std::filesystem::path& folder, const std::string& version,
                    const std::string& script = "// worker\n");

/// Writes `file` of profile `profile` in the browser data folder `data` holding `entry` as the extension's
/// entry.
void writeProfileEntry(const std::filesystem::path& data, const std::string& profile, const std::string& file,
                       const nlohmann::json& entry);

/// An unpacked entry of the extension loaded from `folder`.
nlohmann::json unpackedEntry(const std::filesystem::path& folder, const nlohmann::json& extra = {});

/// The inode and modification time of a file, to show it was not written.
struct FileStamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileStamp& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};
FileStamp stampOf(const std::filesystem::path& path);

/// A private home (HOME, XDG_DATA_HOME and XDG_CONFIG_HOME below it) and an installation prefix outside it
/// holding extension 0.5.5 and an executable host.
class IntegrationTree {
  public:
    IntegrationTree();

    const vexilo::testing::IsolatedHome& home() const { return home_; }
    IntegrationPaths paths() const { return IntegrationPaths::forPrefix(prefix_.path()); }
    const std::filesystem::path& prefix() const { return prefix_.path(); }
    std::filesystem::path chrome() const { return paths().browserData[0]; }
    std::filesystem::path chromium() const { return paths().browserData[1]; }

  private:
    vexilo::testing::IsolatedHome home_;
    vexilo::testing::TemporaryFolder prefix_;
};

}  // namespace vexilo::browserintegration::testing
