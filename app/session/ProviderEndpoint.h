/// \file
/// Where a provider channel connects: the provider's realtime endpoint for a workspace and region, or, for
/// tests and probes only, a loopback server that presents a certificate of its own authority.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <optional>
#include <string_view>

namespace vexilo::session {

/// A value; the loopback form exists only as a constructor argument of whoever makes the channel (a test or
/// a probe), never as a setting.
class ProviderEndpoint {
  public:
    /// The provider: "wss://" workspace "." region ".maas.aliyuncs.com/api-ws/v1/realtime".
    static ProviderEndpoint provider() { return ProviderEndpoint({}, {}); }
    /// A stand-in whose `origin` ("wss://127.0.0.1:port") replaces scheme, host and port, and whose
    /// certificates are trusted beside the system's.
    static ProviderEndpoint loopback(QUrl origin, QList<QSslCertificate> authorities) {
        return ProviderEndpoint(std::move(origin), std::move(authorities));
    }

    /// The URL of a session with `model` as the one query item "model" (percent-encoded, so no character
    /// of it adds an item or a fragment); nullopt when no valid URL can be formed.
    std::optional<QUrl> url(std::string_view workspace, std::string_view region,
                            std::string_view model) const;
    /// The system's trusted authorities, plus the loopback's; peers are always verified.
    QSslConfiguration tls() const;

  private:
    ProviderEndpoint(QUrl origin, QList<QSslCertificate> authorities)
        : origin_(std::move(origin)), authorities_(std::move(authorities)) {}

    QUrl origin_;  // empty for the provider itself
    QList<QSslCertificate> authorities_;
};

}  // namespace vexilo::session
