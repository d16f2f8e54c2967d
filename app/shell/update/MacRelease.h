/// \file
/// One release of the update feed, and the decoding of the feed's payload: a JSON array of such records,
/// every key required, with exactly these names and types.
#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "vexilo/platform/Expected.h"

namespace vexilo::shell {

struct MacRelease {
    /// The build variant the release belongs to ("full").
    QString variant;
    /// The processor architecture of the package ("x86_64").
    QString architecture;
    /// The version for display, shown unchanged.
    QString version;
    std::int64_t build = 0;
    /// The lowest major operating system version the release runs on.
    std::int64_t minimumOS = 0;
    /// Where the package is downloaded from; always an absolute URL.
    QUrl url;
    /// SHA-256 of the package as 64 lower-case hexadecimal digits.
    QString sha256;
    /// The exact size of the package in bytes.
    std::int64_t size = 0;
    /// Carried, never shown.
    QString notes;

    friend bool operator==(const MacRelease&, const MacRelease&) = default;

    /// One record; the error names the key that failed. A `sha256` of another form than 64 lower-case
    /// hexadecimal digits fails the record.
    static Expected<MacRelease, std::string> fromJson(const nlohmann::json& object);
    /// The feed's payload bytes: a JSON array of records; one bad record rejects the whole list.
    static Expected<std::vector<MacRelease>, std::string> listFromPayload(std::string_view payload);
};

}  // namespace vexilo::shell
