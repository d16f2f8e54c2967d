/// \file
/// Bounded transfers over Qt Network: the body goes to a sink as it arrives and the transfer is aborted as
/// soon as it passes its limit, so an oversized answer is never kept whole.
#include "app/shell/update/UpdateConnection.h"

#include <QBuffer>
#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <chrono>

#include "app/shell/update/UpdateValidation.h"
#include "vexilo/platform/BoundedReplyBody.h"

namespace vexilo::shell {
namespace {

using namespace std::chrono_literals;

constexpr auto kFeedIdleTimeout = 60s;
constexpr auto kPackageIdleTimeout = 30s;
constexpr auto kTransferTimeout = 300s;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

/// What a transfer ended with; the caller decides which of these fail it, in its own order.
struct TransferOutcome {
    /// The transfer itself failed (connection, TLS, timeout, framing): the system's text.
    std::optional<QString> transportError;
    std::optional<int> status;
    QUrl finalUrl;
    bool overLimit = false;
    /// The sink refused the bytes: its text.
    std::optional<QString> sinkError;
};

/// Qt reports HTTP error statuses as reply errors as well: with a status in hand only a failure of the
/// connection or of the message framing means the transfer failed.
bool transferFailed(QNetworkReply::NetworkError error, bool hasStatus) {
    if (error == QNetworkReply::NoError) {
        return false;
    }
    return !hasStatus || error < QNetworkReply::ProxyConnectionRefusedError ||
           error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
}

}  // namespace

UpdateConnection::UpdateConnection(QList<QSslCertificate> trustAnchors)
    : trustAnchors_(std::move(trustAnchors)), http_(std::make_unique<QNetworkAccessManager>()) {
    // Qt's default rule, stated: redirects are followed, never from https to http.
    http_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

UpdateConnection::~UpdateConnection() = default;

namespace {

QCoro::Task<TransferOutcome> transfer(QNetworkAccessManager& http, const QList<QSslCertificate>& anchors,
                                      const QUrl& url, std::chrono::milliseconds idleTimeout,
                                      std::int64_t limit, QIODevice& sink) {
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(idleTimeout.count()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!anchors.isEmpty()) {
        tls.setCaCertificates(anchors);
    }
    request.setSslConfiguration(tls);

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(http.get(request));
    platform::BoundedReplyBody received(reply.get(), limit, &sink);
    QTimer::singleShot(kTransferTimeout, reply.get(), &QNetworkReply::abort);
    co_await reply.get();
    received.take();

    TransferOutcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        outcome.status = status.toInt();
    }
    outcome.overLimit = received.overLimit();
    outcome.sinkError = received.sinkError();
    if (!outcome.overLimit && !outcome.sinkError && transferFailed(reply->error(), status.isValid())) {
        outcome.transportError = reply->errorString();
    }
    outcome.finalUrl = reply->url();
    co_return outcome;
}

}  // namespace

QCoro::Task<Expected<QByteArray, UpdateFailure>> UpdateConnection::fetchFeed(QUrl url, QUrl origin) {
    QByteArray body;
    QBuffer sink(&body);
    sink.open(QIODevice::WriteOnly);
    const TransferOutcome outcome = co_await transfer(*http_, trustAnchors_, url, kFeedIdleTimeout,
                                                      UpdateValidation::kFeedByteLimit, sink);
    if (outcome.transportError) {
        co_return Unexpected{UpdateFailure::described(*outcome.transportError)};
    }
    if (outcome.status != 200 || outcome.overLimit || !UpdateValidation::allowed(outcome.finalUrl, origin)) {
        co_return Unexpected{UpdateFailure(UpdateError::Kind::unavailable)};
    }
    co_return body;
}

QCoro::Task<Expected<void, UpdateFailure>> UpdateConnection::download(QUrl url, std::int64_t size,
                                                                      QString file) {
    QFile sink(file);
    if (!sink.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        co_return Unexpected{UpdateFailure::described(sink.errorString())};
    }
    const TransferOutcome outcome =
        co_await transfer(*http_, trustAnchors_, url, kPackageIdleTimeout, size, sink);
    if (outcome.transportError) {
        co_return Unexpected{UpdateFailure::described(*outcome.transportError)};
    }
    if (outcome.status != 200 || !UpdateValidation::allowed(outcome.finalUrl, url)) {
        co_return Unexpected{UpdateFailure(UpdateError::Kind::unavailable)};
    }
    if (outcome.overLimit) {
        co_return Unexpected{UpdateFailure(UpdateError::Kind::invalidPackage)};
    }
    if (outcome.sinkError) {
        co_return Unexpected{UpdateFailure::described(*outcome.sinkError)};
    }
    if (!sink.flush()) {
        co_return Unexpected{UpdateFailure::described(sink.errorString())};
    }
    co_return Expected<void, UpdateFailure>{};
}

}  // namespace vexilo::shell
