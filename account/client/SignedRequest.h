/// \file
/// How a request to the account service is composed and signed: URL, compact JSON body, timestamp, nonce,
/// body digest, the five-line signed text, the Ed25519 signature and the header fields in their order.
#pragma once

#include <QUrl>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/client/SigningKey.h"
#include "common/Json.h"

namespace vexilo::account {

enum class HttpMethod { Get, Post, Patch, Delete };

/// "GET", "POST", "PATCH" or "DELETE".
std::string_view methodText(HttpMethod method);

/// The transfer timeout of a request, chosen from the path exactly as the caller passed it.
std::chrono::seconds requestTimeout(std::string_view path);

/// The origin with `path`, stripped of every leading and trailing "/", appended as its path.
QUrl requestUrl(const QUrl& origin, std::string_view path);

/// When and how uniquely a request was made: Unix seconds and an upper-case UUID.
struct RequestStamp {
    std::int64_t timestamp = 0;
    std::string nonce;
};

struct SignedRequest {
    QUrl url;
    HttpMethod method = HttpMethod::Get;
    /// Absent: the request carries no body (and the empty input is signed).
    std::optional<std::string> body;
    /// In the order they are set on the request.
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::seconds timeout{};
    /// Method, decoded URL path, timestamp, nonce and body digest, one per line.
    std::string signedText;
};

/// Composes and signs one request; `access` adds "Authorization: Bearer <access>".
SignedRequest signRequest(const QUrl& origin, std::string_view path,
                          const std::optional<common::JsonObject>& body, HttpMethod method,
                          const RawSigningKey& key, const std::optional<std::string>& access,
                          const RequestStamp& stamp);

}  // namespace vexilo::account
