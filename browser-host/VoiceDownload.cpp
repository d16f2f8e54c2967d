/// \file
/// The result-storage host rule and the bounded download over the process's QNetworkAccessManager.
#include "browser-host/VoiceDownload.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <memory>

#include "vexilo/platform/BoundedReplyBody.h"

namespace vexilo::browserhost {
namespace {

// Deleter for unique_ptr that hands the object to the event loop with deleteLater, so a reply is
// not destroyed while Qt may still deliver its queued signals.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

/// Stops the transfer as soon as the status is not 2xx or the announced length is over the limit; the body
/// itself is read within the limit.
class BoundedDownload {
  public:
    // The lambdas capture `this`, which is why copying is deleted. The existing comment rests on
    // declaration order: connections_ is declared before body_, so both connections exist before
    // the body reader is built.
    BoundedDownload(QNetworkReply* reply, qint64 limit)
        : reply_(reply),
          limit_(limit),
          // Connected before the body reads: each arrival is judged by its headers first.
          connections_{QObject::connect(reply, &QNetworkReply::metaDataChanged, [this] { judgeHeaders(); }),
                       QObject::connect(reply, &QNetworkReply::readyRead, [this] { judgeHeaders(); })},
          body_(reply, limit) {}
    // Needed because the reply outlives this object (its deletion is deferred), and a late signal
    // would otherwise call judgeHeaders on a destroyed object.
    ~BoundedDownload() {
        for (const auto& connection : connections_) {
            QObject::disconnect(connection);
        }
    }
    BoundedDownload(const BoundedDownload&) = delete;
    BoundedDownload& operator=(const BoundedDownload&) = delete;

    // Does nothing until a status is known or once the body is stopped, so at most one refusal is
    // recorded. Example: a manual-redirect 302 becomes http(302, "voice_unavailable"); a
    // Content-Length of 20,000,000 against a limit of 16,777,216 becomes invalidResponse.
    void judgeHeaders() {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || body_.stopped()) {
            return;
        }
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            refuse(BrowserProviderError::http(code, "voice_unavailable"));
            return;
        }
        const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
        // A missing length passes here; the body reader's own limit still applies to the bytes
        // that arrive.
        if (announced.isValid() && announced.toLongLong() > limit_) {
            refuse(BrowserProviderError::invalidResponse());
        }
    }

    /// What arrived since the last arrival, once the reply has finished.
    void take() {
        // Judging once more before the last read lets a status or length seen only at completion
        // still refuse the download.
        judgeHeaders();
        body_.take();
    }

    // A header refusal takes precedence; a body that ran over the limit while reading is reported
    // as invalidResponse, the same as an announced length over the limit.
    std::optional<HostFailure> refusal() const {
        if (refusal_) {
            return refusal_;
        }
        if (body_.overLimit()) {
            return HostFailure(BrowserProviderError::invalidResponse());
        }
        return std::nullopt;
    }
    QByteArray& body() { return body_.bytes(); }

  private:
    void refuse(HostFailure failure) {
        refusal_ = std::move(failure);
        body_.stop();
    }

    QNetworkReply* reply_;
    qint64 limit_;
    QMetaObject::Connection connections_[2];
    platform::BoundedReplyBody body_;
    std::optional<HostFailure> refusal_;
};

// Each configured part is escaped, so a "." inside it matches only a dot. With parts "b-", "r-"
// and "example.com", "b-x1.r-eu.example.com" matches, while "b-x1.y.r-eu.example.com" does not,
// because [a-z0-9-]+ excludes dots. Upper-case hosts never match, which is why callers lower the
// host first.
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
    // The scheme change keeps host and path; validity is checked again because the URL is altered.
    url.setScheme("https");
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<Expected<QByteArray, HostFailure>> boundedVoiceResponse(QNetworkAccessManager& session, QUrl url,
                                                                    qint64 limit) {
    QNetworkRequest request(url);
    // With manual redirects a 3xx reply is itself the answer, and judgeHeaders refuses it as
    // outside 200...299.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kVoiceTransferTimeoutMs);
    // The reply's deletion is deferred; download is declared after it, so it is destroyed first
    // and disconnects before deleteLater runs.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(session.get(request));
    // Built before the first suspension, so no reply signal can fire before the connections exist.
    BoundedDownload download(reply.get(), limit);
    co_await reply.get();
    download.take();

    // Checked before the network error, so a non-2xx status or an oversize body is reported as
    // such and not as NetworkFailure.
    if (download.refusal()) {
        co_return Unexpected{HostFailure(*download.refusal())};
    }
    if (reply->error() != QNetworkReply::NoError) {
        // No answer (connection, name lookup, TLS, time-out), or the body broke off after a 2xx status.
        co_return Unexpected{HostFailure(NetworkFailure{})};
    }
    // A reply that finished without error but carries no HTTP status is treated as an invalid
    // answer.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        co_return Unexpected{HostFailure(BrowserProviderError::invalidResponse())};
    }
    co_return std::move(download.body());
}

}  // namespace vexilo::browserhost
