/// \file
/// Strict decoding of release records: a missing or null key, a string where a number belongs, a fraction
/// or a number outside 64 bits, a URL that is not absolute or a digest that is not 64 lower-case hexadecimal
/// digits fails the record.
#include "app/shell/update/MacRelease.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/Json.h"

namespace vexilo::shell {
namespace {

QString text(common::RecordReader& reader, std::string_view key) {
    return QString::fromStdString(reader.string(key));
}

bool isLowerCaseSha256(const QString& digest) {
    constexpr qsizetype kDigits = 64;
    return digest.size() == kDigits && std::all_of(digest.begin(), digest.end(), [](QChar digit) {
               return (digit >= u'0' && digit <= u'9') || (digit >= u'a' && digit <= u'f');
           });
}

}  // namespace

Expected<MacRelease, std::string> MacRelease::fromJson(const nlohmann::json& object) {
    common::RecordReader reader(object, "MacRelease");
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
    // The package check compares digests as text: a digest of another form could never match, so such a
    // release is refused now rather than offered and refused at installation.
    if (!isLowerCaseSha256(release.sha256)) {
        return Unexpected{std::string("MacRelease.sha256: not 64 lower-case hexadecimal digits")};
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
    return common::decodeRecords<MacRelease>(parsed);
}

}  // namespace vexilo::shell
