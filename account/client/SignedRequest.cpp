/// \file
/// Request composition and signing.
#include "account/client/SignedRequest.h"

#include <QByteArray>

#include "common/Digest.h"

namespace vexilo::account {
namespace {

using namespace std::chrono_literals;

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Standard Base64 with padding, the QByteArray default; a 64-byte signature gives 88 characters.
std::string base64(const Signature& signature) {
    const QByteArray bytes(reinterpret_cast<const char*>(signature.data()),
                           static_cast<qsizetype>(signature.size()));
    return bytes.toBase64().toStdString();
}

}  // namespace

std::string_view methodText(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get:
            return "GET";
        case HttpMethod::Post:
            return "POST";
        case HttpMethod::Patch:
            return "PATCH";
        case HttpMethod::Delete:
            return "DELETE";
    }
    // Reached only for a value outside the four enumerators.
    return "GET";
}

// Order matters: the translate and voice paths are checked before the realtime rules, and among
// realtime paths only end and heartbeat keep 10 seconds; e.g. "/v1/realtime/abc/heartbeat" gets
// 10s, "/v1/realtime/start" 25s, and "v1/translate" without its leading slash gets 10s.
std::chrono::seconds requestTimeout(std::string_view path) {
    if (path == "/v1/auth/password-reset/request") {
        return 25s;
    }
    if (path == "/v1/translate" || startsWith(path, "/v1/voice/")) {
        return 85s;
    }
    if (!startsWith(path, "/v1/realtime/")) {
        return 10s;
    }
    if (endsWith(path, "/end") || endsWith(path, "/heartbeat")) {
        return 10s;
    }
    return 25s;
}

QUrl requestUrl(const QUrl& origin, std::string_view path) {
    // E.g. "//v1/me/" trims to "v1/me" and becomes "/v1/me"; an empty path, or one of only
    // slashes, becomes "/". DecodedMode takes the text literally, so a "%" in it is not read as an
    // escape.
    const auto first = path.find_first_not_of('/');
    const auto trimmed = first == std::string_view::npos
                             ? std::string_view()
                             : path.substr(first, path.find_last_not_of('/') - first + 1);
    QUrl url = origin;
    url.setPath(QLatin1Char('/') + QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())),
                QUrl::DecodedMode);
    return url;
}

SignedRequest signRequest(const QUrl& origin, std::string_view path,
                          const std::optional<common::JsonObject>& body, HttpMethod method,
                          const RawSigningKey& key, const std::optional<std::string>& access,
                          const RequestStamp& stamp) {
    SignedRequest request;
    request.url = requestUrl(origin, path);
    request.method = method;
    if (body) {
        request.body = common::compactJson(nlohmann::json(*body));
    }
    request.timeout = requestTimeout(path);

    const std::string timestamp = std::to_string(stamp.timestamp);
    // The path is read back from the URL, so the signature covers the normalised path rather than
    // the caller's text; a request without a body signs the digest of the empty string.
    request.signedText = std::string(methodText(method)) + "\n" +
                         request.url.path(QUrl::FullyDecoded).toStdString() + "\n" + timestamp + "\n" +
                         stamp.nonce + "\n" + common::sha256Hex(request.body.value_or(std::string()));

    request.headers = {
        {"Content-Type", "application/json"},
        {"X-VX-Timestamp", timestamp},
        {"X-VX-Nonce", stamp.nonce},
        {"X-VX-Signature", base64(SigningKey(key).sign(request.signedText))},
    };
    // The bearer header is added after signing, so the access token is not part of the signed
    // text.
    if (access) {
        request.headers.emplace_back("Authorization", "Bearer " + *access);
    }
    return request;
}

}  // namespace vexilo::account
