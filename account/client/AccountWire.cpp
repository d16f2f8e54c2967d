/// \file
/// The request primitive of the account client: one signed request over Qt Network, its body read under the
/// size limit, and the answer turned into bytes or a PlatformError.
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>
#include <memory>

#include "account/client/AccountSession.h"
#include "account/client/PlatformAccount.h"
#include "account/client/ServiceResponse.h"
#include "vexilo/platform/BoundedReplyBody.h"

namespace vexilo::account {
namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyOwner = std::unique_ptr<QNetworkReply, DeleteLater>;

QNetworkReply* send(QNetworkAccessManager& http, const SignedRequest& signedRequest) {
    QNetworkRequest request(signedRequest.url);
    for (const auto& [name, value] : signedRequest.headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(signedRequest.timeout).count()));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    const QByteArray verb(methodText(signedRequest.method).data());
    if (signedRequest.body) {
        return http.sendCustomRequest(request, verb, QByteArray::fromStdString(*signedRequest.body));
    }
    if (signedRequest.method == HttpMethod::Get) {
        return http.get(request);
    }
    return http.sendCustomRequest(request, verb);
}

/// Qt reports HTTP error statuses as reply errors too (400 as an invalid protocol operation, 407 as a proxy
/// error, ...): with a status in hand, only a failure of the connection or of the message framing means the
/// transfer failed.
bool transferFailed(QNetworkReply::NetworkError error, bool hasStatus) {
    if (error == QNetworkReply::NoError) {
        return false;
    }
    if (!hasStatus) {
        return true;
    }
    return error < QNetworkReply::ProxyConnectionRefusedError || error == QNetworkReply::ProtocolFailure ||
           error == QNetworkReply::ProtocolUnknownError;
}

}  // namespace

void RequestCancellation::cancel() {
    cancelled_ = true;
    if (auto* const reply = qobject_cast<QNetworkReply*>(transfer_.data())) {
        // Queued, so the aborted request resumes from the event loop rather than inside its canceller.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

QCoro::Task<Expected<QByteArray, PlatformError>> AccountSession::wire(
    std::string path, std::optional<common::JsonObject> body, HttpMethod method, RawSigningKey key,
    std::optional<std::string> access, std::shared_ptr<RequestCancellation> cancellation) {
    const auto origin = PlatformAccount::validateEndpoint(loadedEndpoint_);
    if (!origin) {
        co_return Unexpected{origin.error()};
    }
    const RequestStamp stamp{
        .timestamp = platform::wholeUnixSeconds(services_.clock->now()),
        .nonce = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(),
    };
    const ReplyOwner reply(send(*http_, signRequest(origin.value(), path, body, method, key, access, stamp)));
    // An answer of the limit's size is too long already.
    platform::BoundedReplyBody received(reply.get(), kResponseByteLimit - 1);
    if (cancellation) {
        cancellation->transfer_ = reply.get();
        if (cancellation->cancelled()) {
            cancellation->cancel();
        }
    }
    co_await reply.get();
    received.take();

    if (received.overLimit()) {
        co_return Unexpected{PlatformError{"invalid_response"}};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (transferFailed(reply->error(), status.isValid())) {
        co_return Unexpected{PlatformError{"service_unavailable"}};
    }
    if (!status.isValid()) {
        co_return Unexpected{PlatformError{"invalid_response"}};
    }
    const int code = status.toInt();
    if (code >= 200 && code <= 299) {
        co_return std::move(received.bytes());
    }
    const QByteArray& errorBody = received.bytes();
    co_return Unexpected{errorFromResponseBody(
        std::string_view(errorBody.constData(), static_cast<std::size_t>(errorBody.size())))};
}

}  // namespace vexilo::account
