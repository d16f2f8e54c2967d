/*
 * Decides which addresses the membership web view may load, and how large the sheet is. An address
 * passes only with the origin's scheme, host and effective port, and a path at or under
 * "/membership" that cannot escape it through an encoded separator, a backslash or a dot segment.
 */
#include "app/account-ui/MembershipPage.h"

#include <QStringList>
#include <algorithm>

namespace vexilo::accountui {
namespace {

constexpr QSize kLargestSheet{1060, 740};

/// The port written in `url`, with the scheme's default port counted as none.
int explicitPort(const QUrl& url) {
    const int port = url.port();
    if ((url.scheme() == QStringLiteral("http") && port == 80) ||
        (url.scheme() == QStringLiteral("https") && port == 443)) {
        return -1;
    }
    return port;
}

// Exact comparison: QUrl and the engine both hand over scheme and host lower-cased, so letter case never
// separates two addresses of one origin.
bool sameOrigin(const QUrl& origin, const QUrl& address) {
    return origin.scheme() == address.scheme() &&
           origin.host(QUrl::FullyEncoded) == address.host(QUrl::FullyEncoded) &&
           explicitPort(origin) == explicitPort(address);
}

bool underMembership(const QString& encodedPath) {
    if (encodedPath != QStringLiteral("/membership") &&
        !encodedPath.startsWith(QStringLiteral("/membership/"))) {
        return false;
    }
    // Checked on the still-encoded path, so "%2F" and "%5c" are caught in either letter case.
    if (encodedPath.contains(QLatin1Char('\\')) ||
        encodedPath.contains(QStringLiteral("%2f"), Qt::CaseInsensitive) ||
        encodedPath.contains(QStringLiteral("%5c"), Qt::CaseInsensitive)) {
        return false;
    }
    // Example: "/membership/a/%2e%2e" splits into "", "membership", "a" and "%2e%2e"; the last
    // decodes to "..", so the path is refused.
    const QStringList segments = encodedPath.split(QLatin1Char('/'));
    return std::none_of(segments.begin(), segments.end(), [](const QString& segment) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        return decoded == QStringLiteral(".") || decoded == QStringLiteral("..");
    });
}

}  // namespace

bool membershipNavigationAllowed(const QUrl& origin, const QUrl& address) {
    if (address.isEmpty() || !address.isValid()) {
        return false;
    }
    return sameOrigin(origin, address) && underMembership(address.path(QUrl::FullyEncoded));
}

QSize membershipSheetSize(std::optional<QRect> visibleArea) {
    if (!visibleArea) {
        return kLargestSheet;
    }
    // The visible area less a 100 by 140 margin, capped at the largest size and never negative.
    // Example: 1280 × 800 gives 1060 × 660; a 90-wide area gives width 0.
    return {std::max(0, std::min(visibleArea->width() - 100, kLargestSheet.width())),
            std::max(0, std::min(visibleArea->height() - 140, kLargestSheet.height()))};
}

}  // namespace vexilo::accountui
