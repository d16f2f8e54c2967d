/// \file
/// The realtime URL: the provider's documented host suffix for workspace endpoints, its fixed path, and the
/// model as a percent-encoded query value.
#include "app/session/ProviderEndpoint.h"

namespace vexilo::session {
namespace {

constexpr char kHostSuffix[] = ".maas.aliyuncs.com";
constexpr char kPath[] = "/api-ws/v1/realtime";

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

std::optional<QUrl> ProviderEndpoint::url(std::string_view workspace, std::string_view region,
                                          std::string_view model) const {
    QUrl url;
    if (origin_.isEmpty()) {
        url.setScheme("wss");
        url.setHost(text(workspace) + "." + text(region) + kHostSuffix, QUrl::StrictMode);
    } else {
        url.setScheme(origin_.scheme());
        url.setHost(origin_.host());
        url.setPort(origin_.port());
    }
    url.setPath(kPath, QUrl::StrictMode);
    const QByteArray encodedModel = QUrl::toPercentEncoding(text(model));
    url.setQuery("model=" + QString::fromLatin1(encodedModel), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

// Starts from the default configuration and always verifies the peer. Loopback authorities are
// added to the defaults' CAs, not put in their place.
QSslConfiguration ProviderEndpoint::tls() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!authorities_.isEmpty()) {
        configuration.addCaCertificates(authorities_);
    }
    return configuration;
}

}  // namespace vexilo::session
