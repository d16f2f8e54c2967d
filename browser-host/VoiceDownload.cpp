/// \file
/// The result-storage host rule and the bounded download over the process's QNetworkAccessManager.
#include "browser-host/VoiceDownload.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <memory>

namespace vexilo::browserhost {
namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

/// Takes the body as it arrives and stops the transfer as soon as the status is not 2xx, the announced
/// length is over the limit or the bytes received would pass it, so nothing over the limit is kept.
class BoundedDownload {
  public:
    BoundedDownload(QNetworkReply* reply, qint64 limit) : reply_(reply), limit_(limit) {
        connections_[0] =
            QObject::connect(reply, &QNetworkReply::metaDataChanged, [this] { judgeHeaders(); });
        connections_[1] = QObject::connect(reply, &QNetworkReply::readyRead, [this] { take(); });
    }
    ~BoundedDownload() {
        for (const auto& connection : connections_) {
            QObject::disconnect(connection);
        }
    }
    BoundedDownload(const BoundedDownload&) = delete;
    BoundedDownload& operator=(const BoundedDownload&) = delete;

    void judgeHeaders() {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || refused_) {
            return;
        }
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            refuse(BrowserProviderError::http(code, "voice_unavailable"));
            return;
        }
        const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > limit_) {
            refuse(BrowserProviderError::invalidResponse());
        }
    }

    void take() {
        judgeHeaders();
        if (refused_ || !reply_->isOpen()) {
            return;
        }
        const qint64 available = reply_->bytesAvailable();
        if (available > limit_ - body_.size()) {
            refuse(BrowserProviderError::invalidResponse());
            return;
        }
        body_ += reply_->read(available);
    }

    const std::optional<HostFailure>& refusal() const { return refusal_; }
    QByteArray& body() { return body_; }

  private:
    void refuse(HostFailure failure) {
        refused_ = true;
        refusal_ = std::move(failure);
        body_.clear();
        // Queued: aborting inside Qt's own delivery of the data confuses the reply's bookkeeping.
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply* reply_;
    qint64 limit_;
    QByteArray body_;
    bool refused_ = false;
    std::optional<HostFailure> refusal_;
    QMetaObject::Connection connections_[2];
};

QRegularExpression hostPattern(const VoiceStorageHosts& hosts) {
    return QRegularExpression(
        "^" + QRegularExpression::escape(QString::fromStdString(hosts.bucketPrefix)) + "[a-z0-9-]+\\." +
        QRegularExpression::escape(QString::fromStdString(hosts.regionPrefix)) + "[a-z0-9-]+\\." +
        QRegularExpression::escape(QString::fromStdString(hosts.domain)) + "$");
}

}  // namespace

VoiceStorageHosts VoiceStorageHosts::built() {
    return {VEXILO_VOICE_STORAGE_BUCKET_PREFIX, VEXILO_VOICE_STORAGE_REGION_PREFIX,
            VEXILO_VOICE_STORAGE_DOMAIN};
}

std::optional<QUrl> trustedVoiceURL(const std::string& text, const VoiceStorageHosts& hosts) {
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || !url.userName().isEmpty() ||
        !url.password().isEmpty() || url.port() != -1) {
        return std::nullopt;
    }
    const QString host = url.host().toLower();
    if (host.isEmpty() || !host.startsWith(QString::fromStdString(hosts.bucketPrefix)) ||
        !hostPattern(hosts).match(host).hasMatch()) {
        return std::nullopt;
    }
    url.setScheme("https");
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<Expected<QByteArray, HostFailure>> boundedVoiceResponse(QNetworkAccessManager& session, QUrl url,
                                                                    qint64 limit) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kVoiceTransferTimeoutMs);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(session.get(request));
    BoundedDownload download(reply.get(), limit);
    co_await reply.get();
    download.take();

    if (download.refusal()) {
        co_return Unexpected{HostFailure(*download.refusal())};
    }
    if (reply->error() != QNetworkReply::NoError) {
        // No answer (connection, name lookup, TLS, time-out), or the body broke off after a 2xx status.
        co_return Unexpected{HostFailure(NetworkFailure{})};
    }
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        co_return Unexpected{HostFailure(BrowserProviderError::invalidResponse())};
    }
    co_return std::move(download.body());
}

}  // namespace vexilo::browserhost
