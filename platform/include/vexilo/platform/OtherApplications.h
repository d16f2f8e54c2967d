/// \file
/// The other applications this product works with, named by their bundle identifiers, and how each shows
/// itself on Linux: the application.id, application.process.binary and application.name properties that
/// its audio clients and streams carry, and the executable names its processes run as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::platform {

inline constexpr std::string_view kWeChatBundle = "com.tencent.xinWeChat";
inline constexpr std::string_view kWhatsAppBundle = "net.whatsapp.WhatsApp";

/// What an audio client or stream says about its application. A property that is missing, or was not UTF-8
/// text, is empty.
struct ApplicationProperties {
    std::optional<std::string> applicationId;    ///< application.id
    std::optional<std::string> processBinary;    ///< application.process.binary
    std::optional<std::string> applicationName;  ///< application.name
    std::optional<std::int64_t> processId;       ///< application.process.id

    friend bool operator==(const ApplicationProperties&, const ApplicationProperties&) = default;
};

/// One row of the table. Every comparison is exact (case counts).
struct OtherApplication {
    std::string bundle;
    std::vector<std::string> applicationIds;   ///< also matched as an id followed by "." and anything
    std::vector<std::string> processBinaries;  ///< also the executable names of its processes
    std::vector<std::string> applicationNames;

    /// The table's row for `bundle`; a bundle that is not in the table is known by its identifier alone.
    static OtherApplication forBundle(std::string_view bundle);

    /// Whether a client or stream with `properties` belongs to this application: any property equals an
    /// entry of its column. A stream of the process `ownProcessId` (ours) never does.
    bool matches(const ApplicationProperties& properties, std::int64_t ownProcessId) const;
    /// The same, with this process as our own.
    bool matches(const ApplicationProperties& properties) const;
    /// Whether a process whose executable is named `executableName` is this application.
    bool runsAs(std::string_view executableName) const;
};

}  // namespace vexilo::platform
