/// \file
/// obs-websocket 5 authentication over the account library's SHA-256.
#include "app/obs/OBSAuthentication.h"

#include <QByteArray>

#include "common/Digest.h"

namespace vexilo::obs {
namespace {

// Hashes the bytes with SHA-256 and Base64-encodes the raw digest, not a hex spelling of it.
std::string base64Sha256(const std::string& bytes) {
    const auto digest = common::sha256(bytes);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), static_cast<qsizetype>(digest.size()))
        .toBase64()
        .toStdString();
}

}  // namespace

// Two rounds of the same helper: the password and salt give the secret, and the secret joined with
// the challenge gives the final text.
std::string obsAuthentication(std::string_view password, std::string_view salt, std::string_view challenge) {
    const std::string secret = base64Sha256(std::string(password) + std::string(salt));
    return base64Sha256(secret + std::string(challenge));
}

}  // namespace vexilo::obs
