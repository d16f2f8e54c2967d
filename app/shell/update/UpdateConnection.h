/// \file
/// The updater's HTTPS transfers: the feed request and the package download, each bounded in size and
/// time, without cache or cookies, with certificate verification always on against the trust anchors given.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>

#include "app/shell/update/UpdateError.h"
#include "vexilo/platform/Expected.h"

class QNetworkAccessManager;

namespace vexilo::shell {

class UpdateConnection {
  public:
    /// `trustAnchors` replace the system's certificate authorities when not empty (tests, the probe).
    explicit UpdateConnection(QList<QSslCertificate> trustAnchors = {});
    ~UpdateConnection();
    UpdateConnection(const UpdateConnection&) = delete;
    UpdateConnection& operator=(const UpdateConnection&) = delete;

    /// GETs the feed: status exactly 200, at most the feed limit, and a final URL (after redirects) that
    /// the same-origin rule allows for `origin`; otherwise unavailable. A failed transfer gives its text.
    QCoro::Task<Expected<QByteArray, UpdateFailure>> fetchFeed(QUrl url, QUrl origin);

    /// Downloads `url` straight into `file` (created new): status exactly 200 and a final URL on the
    /// package's own host and port, else unavailable; the transfer stops once more than `size` bytes
    /// arrived (invalidPackage). A failed transfer or write gives its text.
    QCoro::Task<Expected<void, UpdateFailure>> download(QUrl url, std::int64_t size, QString file);

  private:
    QList<QSslCertificate> trustAnchors_;
    std::unique_ptr<QNetworkAccessManager> http_;
};

}  // namespace vexilo::shell
