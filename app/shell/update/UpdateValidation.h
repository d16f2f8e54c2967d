/// \file
/// The checks a release feed and a package must pass before anything in them is believed: the signed
/// envelope, the selection of the release to offer, the package's size and digest, and the same-origin rule
/// for the URLs the updater fetches.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/update/MacRelease.h"
#include "app/shell/update/UpdateError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::shell {

/// The feed document: base64 payload bytes and the Ed25519 signature over exactly those bytes.
struct UpdateEnvelope {
    QByteArray payload;
    QByteArray signature;

    /// A JSON object with the string members "payload" and "signature", each standard base64 with padding
    /// and without white space; other members are ignored. The error names what failed.
    static Expected<UpdateEnvelope, std::string> read(std::string_view body);
};

class UpdateValidation {
  public:
    UpdateValidation() = delete;

    /// The largest feed body read.
    static constexpr std::int64_t kFeedByteLimit = 262'144;
    /// The largest package downloaded.
    static constexpr std::int64_t kPackageByteLimit = 200'000'000;

    /// The feed's verification key fixed at build time: a raw 32-byte Ed25519 public key in base64.
    static QString publicKey();

    /// Decodes the envelope, checks its signature with `key` (base64 of the raw public key), then decodes
    /// the payload. Fails with a decoding failure, a key failure or invalidSignature.
    static Expected<std::vector<MacRelease>, UpdateFailure> releases(std::string_view body,
                                                                     const QString& key = publicKey());

    /// The release to offer: among those of this variant and architecture, newer than `build` and running
    /// on `os`, the one with the highest build (the first listed among equals); nothing when none qualifies.
    static std::optional<MacRelease> select(const std::vector<MacRelease>& releases, const QString& variant,
                                            const QString& architecture, std::int64_t build, std::int64_t os);

    /// Passes when `data` is exactly `release.size` bytes long and its lower-case hexadecimal SHA-256 is
    /// `release.sha256`; otherwise invalidPackage.
    static Expected<void, UpdateError> verify(std::string_view data, const MacRelease& release);

    /// True when `url` is https, names the host and port of `origin` (no port and port 443 differ) and
    /// carries no user name or password. The origin's scheme and path, and the URL's path, are free.
    static bool allowed(const QUrl& url, const QUrl& origin);
};

/// The build number of the running application from its text: an optional sign and decimal digits that fit
/// in 64 bits; anything else counts as 0.
std::int64_t parseBuildNumber(std::string_view text);

}  // namespace vexilo::shell
