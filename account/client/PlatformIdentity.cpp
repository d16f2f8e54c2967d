/// \file
/// JSON forms of the sign-in and of the stored device identity.
#include "account/client/PlatformIdentity.h"

#include <QByteArray>
#include <QUuid>
#include <algorithm>

#include "common/Json.h"

namespace vexilo::account {

Expected<PlatformLogin, std::string> PlatformLogin::fromJson(const nlohmann::json& json) {
    // The fields are read without checking each one, and a single failed() test afterwards rejects
    // the whole record if any read went wrong.
    common::RecordReader read(json, "PlatformLogin");
    PlatformLogin login{
        .accessToken = read.string("access_token"),
        .refreshToken = read.string("refresh_token"),
        .expiresAt = read.integer("expires_at"),
        .profile = read.record<PlatformProfile>("profile"),
    };
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return login;
}

// These keys are the ones fromJson reads, so a stored login reads back equal to itself.
nlohmann::ordered_json PlatformLogin::toJson() const {
    nlohmann::ordered_json json;
    json["access_token"] = accessToken;
    json["refresh_token"] = refreshToken;
    json["expires_at"] = expiresAt;
    json["profile"] = profile.toJson();
    return json;
}

// The device identifier is a random UUID without braces, upper-cased, for example
// "1B4E28BA-2FA1-11D2-883F-B9A761BDE3FB".
PlatformIdentity PlatformIdentity::create() {
    return {
        .deviceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(),
        .privateKey = SigningKey::generate().raw(),
        .login = std::nullopt,
    };
}

Expected<PlatformIdentity, std::string> PlatformIdentity::fromJson(const nlohmann::json& json) {
    common::RecordReader read(json, "PlatformIdentity");
    PlatformIdentity identity{
        .deviceID = read.string("deviceID"),
        .privateKey = {},
        .login = read.optionalRecord<PlatformLogin>("login"),
    };
    // The key text is read after the initializer so that its failure joins the same failed()
    // check. It is decoded only once every field has been read successfully.
    const std::string keyText = read.string("privateKey");
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    // Decoding aborts on any stray character instead of skipping it. The length must match the raw
    // key exactly: 44 Base64 characters with one "=" decode to the required 32 bytes.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(keyText),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != static_cast<qsizetype>(identity.privateKey.size())) {
        return Unexpected{std::string("PlatformIdentity.privateKey: not Base64 of 32 bytes")};
    }
    std::copy(decoded.decoded.begin(), decoded.decoded.end(), identity.privateKey.begin());
    return identity;
}

nlohmann::ordered_json PlatformIdentity::toJson() const {
    nlohmann::ordered_json json;
    json["deviceID"] = deviceID;
    // This is standard padded Base64, the form fromJson decodes.
    json["privateKey"] = QByteArray(reinterpret_cast<const char*>(privateKey.data()),
                                    static_cast<qsizetype>(privateKey.size()))
                             .toBase64()
                             .toStdString();
    // A missing login is left out rather than written as null, so optionalRecord on reading finds
    // the key absent.
    if (login) {
        json["login"] = login->toJson();
    }
    return json;
}

}  // namespace vexilo::account
