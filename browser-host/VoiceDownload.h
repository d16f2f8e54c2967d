/// \file
/// Fetching synthesised speech from the speech provider's result storage: which URLs may be fetched at all,
/// and a GET that follows no redirect and never holds more than its limit.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QUrl>
#include <optional>
#include <string>

#include "browser-host/HostFailure.h"
#include "vexilo/platform/Expected.h"

class QNetworkAccessManager;

namespace vexilo::browserhost {

/// The parts of the provider's result-storage host names: bucket prefix, one or more of [a-z0-9-], ".",
/// region prefix, one or more of [a-z0-9-], ".", storage domain.
struct VoiceStorageHosts {
    std::string bucketPrefix;
    std::string regionPrefix;
    std::string domain;

    /// The provider's published names, fixed when the program is built.
    static VoiceStorageHosts built();
};

/// The https form of `text` when it names an object of the result storage: http or https, no user,
/// password or port, and a host matching the pattern; otherwise nothing.
std::optional<QUrl> trustedVoiceURL(const std::string& text, const VoiceStorageHosts& hosts);

/// How long one download may take.
inline constexpr int kVoiceTransferTimeoutMs = 90'000;

/// The body of a 2xx answer to a GET of `url`, at most `limit` bytes. A redirect is answered as `http` with
/// its status, like every other status outside 200...299; an announced or arriving body over the limit is
/// `invalidResponse`; a connection, DNS, TLS or time-out failure is `NetworkFailure`.
QCoro::Task<Expected<QByteArray, HostFailure>> boundedVoiceResponse(QNetworkAccessManager& session, QUrl url,
                                                                    qint64 limit);

}  // namespace vexilo::browserhost
