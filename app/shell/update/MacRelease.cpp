/// \file
/// Strict decoding of release records: a missing or null key, a string where a number belongs, a fraction
/// or a number outside 64 bits, or a URL that is not absolute fails the record.
#include "app/shell/update/MacRelease.h"

#include <nlohmann/json.hpp>

#include "account/common/Json.h"

namespace vexilo::shell {
namespace {

QString text(account::RecordReader& reader, std::string_view key) {
    return QString::fromStdString(reader.string(key));
}

}  // namespace

Expected<MacRelease, std::string> MacRelease::fromJson(const nlohmann::json& object) {
    account::RecordReader reader(object, "MacRelease");
    MacRelease release;
    release.variant = text(reader, "variant");
    release.architecture = text(reader, "architecture");
    release.version = text(reader, "version");
    release.build = reader.integer("build");
    release.minimumOS = reader.integer("minimumOS");
    const std::string url = reader.string("url");
    release.sha256 = text(reader, "sha256");
    release.size = reader.integer("size");
    release.notes = text(reader, "notes");
    if (reader.failed()) {
        return Unexpected{reader.error()};
    }
    // Strict parsing refuses what a browser would repair (spaces, stray characters) instead of guessing.
    release.url = QUrl(QString::fromStdString(url), QUrl::StrictMode);
    if (!release.url.isValid() || release.url.isRelative()) {
        return Unexpected{std::string("MacRelease.url: not an absolute URL")};
    }
    return release;
}

Expected<std::vector<MacRelease>, std::string> MacRelease::listFromPayload(std::string_view payload) {
    const auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (parsed.is_discarded()) {
        return Unexpected{std::string("payload: not JSON")};
    }
    return account::decodeRecords<MacRelease>(parsed);
}

}  // namespace vexilo::shell
