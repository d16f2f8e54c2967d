/// \file
/// Feed and package checks: the signature is checked before the payload is parsed into records.
#include "app/shell/update/UpdateValidation.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "account/client/SigningKey.h"
#include "common/Base64.h"
#include "common/Digest.h"
#include "common/Json.h"

namespace vexilo::shell {
namespace {

// Turns the std::string that common::decodeStrictBase64 gives into bytes; text it rejects gives
// nullopt.
std::optional<QByteArray> strictBase64(const std::string& text) {
    const auto decoded = common::decodeStrictBase64(text);
    if (!decoded) {
        return std::nullopt;
    }
    return QByteArray::fromStdString(*decoded);
}

// A view over the same bytes, with no copy, for the calls that take std::string_view.
std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

// With allow_exceptions false, malformed JSON gives a discarded value instead of throwing.
Expected<UpdateEnvelope, std::string> UpdateEnvelope::read(std::string_view body) {
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return Unexpected{std::string("envelope: not JSON")};
    }
    // Both members are read before failed() is checked, and reader.error() supplies the text
    // returned.
    common::RecordReader reader(parsed, "Envelope");
    const std::string payload = reader.string("payload");
    const std::string signature = reader.string("signature");
    if (reader.failed()) {
        return Unexpected{reader.error()};
    }
    auto payloadBytes = strictBase64(payload);
    auto signatureBytes = strictBase64(signature);
    // One bad member fails the whole envelope with a single shared text.
    if (!payloadBytes || !signatureBytes) {
        return Unexpected{std::string("envelope: invalid base64")};
    }
    return UpdateEnvelope{std::move(*payloadBytes), std::move(*signatureBytes)};
}

QString UpdateValidation::publicKey() {
    return QStringLiteral(VEXILO_UPDATE_PUBLIC_KEY);
}

Expected<std::vector<MacRelease>, UpdateFailure> UpdateValidation::releases(std::string_view body,
                                                                            const QString& key) {
    // Whatever the envelope error says, the caller only sees the generic decoding failure.
    const auto envelope = UpdateEnvelope::read(body);
    if (!envelope) {
        return Unexpected{UpdateFailure::decoding()};
    }
    // Text that is not base64 counts as no bytes, which no key is made of.
    const QByteArray keyBytes = strictBase64(key.toStdString()).value_or(QByteArray());
    // rawKey's size() is the length the key bytes must match; a key that is not base64 gives zero
    // bytes and fails here.
    account::RawPublicKey rawKey{};
    if (static_cast<std::size_t>(keyBytes.size()) != rawKey.size()) {
        return Unexpected{UpdateFailure::described(QStringLiteral("更新验证密钥的长度不正确。"))};
    }
    // The lengths matched above, so the copy fills rawKey exactly.
    std::copy(keyBytes.begin(), keyBytes.end(), rawKey.begin());
    // The signature is checked over the decoded payload bytes before any of them are parsed as
    // records.
    if (!account::verifySignature(rawKey, view(envelope->payload), view(envelope->signature))) {
        return Unexpected{UpdateFailure(UpdateError::Kind::invalidSignature)};
    }
    // Parsing runs only on payload bytes whose signature verified.
    auto decoded = MacRelease::listFromPayload(view(envelope->payload));
    if (!decoded) {
        return Unexpected{UpdateFailure::decoding()};
    }
    return std::move(decoded).value();
}

std::optional<MacRelease> UpdateValidation::select(const std::vector<MacRelease>& releases,
                                                   const QString& variant, const QString& architecture,
                                                   std::int64_t build, std::int64_t os) {
    const MacRelease* best = nullptr;
    // A release must match variant and architecture exactly, be newer than build and need an OS no
    // higher than os; an equal build is not newer.
    for (const auto& release : releases) {
        const bool fits = release.variant == variant && release.architecture == architecture &&
                          release.build > build && release.minimumOS <= os;
        // Strictly greater: among equal highest builds the first listed stays.
        if (fits && (best == nullptr || release.build > best->build)) {
            best = &release;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    // Returns a copy of the chosen element, so the result does not depend on releases staying
    // alive.
    return *best;
}

Expected<void, UpdateError> UpdateValidation::verify(std::string_view data, const MacRelease& release) {
    // The size is compared first; the digest is compared as text with release.sha256, so its
    // letter case must match too.
    if (static_cast<std::int64_t>(data.size()) != release.size ||
        QString::fromStdString(common::sha256Hex(data)) != release.sha256) {
        return Unexpected{UpdateError(UpdateError::Kind::invalidPackage)};
    }
    return {};
}

bool UpdateValidation::allowed(const QUrl& url, const QUrl& origin) {
    // QUrl gives an absent host as an empty text and an absent port as -1.
    return url.scheme() == QLatin1String("https") && url.host() == origin.host() &&
           url.port() == origin.port() && url.userName().isEmpty() && url.password().isEmpty();
}

std::int64_t parseBuildNumber(std::string_view text) {
    // from_chars takes a leading '-' but not '+', so a '+' is stripped here; "+7" gives 7 and "-7"
    // gives -7.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" is not a number.
        if (!text.empty() && text.front() == '-') {
            return 0;
        }
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Trailing text and overflow both give 0: "1.2" stops at '.', and a value past 64 bits reports
    // result_out_of_range.
    if (error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return number;
}

}  // namespace vexilo::shell
