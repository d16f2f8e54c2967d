/// \file
/// The table of other applications and its matcher.
#include "vexilo/platform/OtherApplications.h"

#include <unistd.h>

#include <algorithm>

namespace vexilo::platform {
namespace {

// Built once on first use and handed out by reference, so callers copy rows rather than rebuild
// the table.
const std::vector<OtherApplication>& table() {
    static const std::vector<OtherApplication> rows = {
        {std::string(kWeChatBundle),
         {"com.tencent.xinWeChat", "com.tencent.WeChat"},
         {"wechat", "WeChat.exe"},
         {"WeChat", "WeChat.exe"}},
        {std::string(kWhatsAppBundle), {"net.whatsapp.WhatsApp"}, {"whatsapp"}, {"WhatsApp"}},
    };
    return rows;
}

// False when the property is absent; otherwise an exact, case-sensitive match against any entry of
// the column.
bool listed(const std::vector<std::string>& column, const std::optional<std::string>& value) {
    return value && std::find(column.begin(), column.end(), *value) != column.end();
}

bool isIdentifierOf(const std::string& id, const std::string& value) {
    // A longer value counts only at a dot boundary: for "com.tencent.WeChat",
    // "com.tencent.WeChat.helper" matches but "com.tencent.WeChatX" does not.
    return value == id || (value.size() > id.size() && value.starts_with(id) && value[id.size()] == '.');
}

}  // namespace

OtherApplication OtherApplication::forBundle(std::string_view bundle) {
    const auto& rows = table();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](auto& entry) { return entry.bundle == bundle; });
    if (row != rows.end()) {
        return *row;
    }
    // An unlisted bundle is not an error: a row built from the bundle name alone is returned.
    return {std::string(bundle), {std::string(bundle)}, {}, {}};
}

bool OtherApplication::matches(const ApplicationProperties& properties, std::int64_t ownProcessId) const {
    // A process never matches itself, so the caller's own process is never taken for the other
    // application.
    if (properties.processId == ownProcessId) {
        return false;
    }
    const auto& id = properties.applicationId;
    const bool idMatches =
        id && std::any_of(applicationIds.begin(), applicationIds.end(),
                          [&](const std::string& entry) { return isIdentifierOf(entry, *id); });
    // Any one of the three columns matching is enough.
    return idMatches || listed(processBinaries, properties.processBinary) ||
           listed(applicationNames, properties.applicationName);
}

bool OtherApplication::matches(const ApplicationProperties& properties) const {
    // The calling process's own id is the one excluded.
    return matches(properties, ::getpid());
}

bool OtherApplication::runsAs(std::string_view executableName) const {
    return std::find(processBinaries.begin(), processBinaries.end(), executableName) != processBinaries.end();
}

}  // namespace vexilo::platform
