#include "vexilo/platform/BoundedReplyBody.h"

#include <QIODevice>
#include <QNetworkReply>

namespace vexilo::platform {

BoundedReplyBody::BoundedReplyBody(QNetworkReply* reply, std::int64_t limit, QIODevice* sink)
    : reply_(reply),
      limit_(limit),
      sink_(sink),
      connection_(QObject::connect(reply, &QNetworkReply::readyRead, [this] { take(); })) {}

BoundedReplyBody::~BoundedReplyBody() {
    QObject::disconnect(connection_);
}

void BoundedReplyBody::take() {
    // An aborted transfer is closed: nothing more to read.
    if (stopped_ || !reply_->isOpen()) {
        return;
    }
    const QByteArray arrived = reply_->readAll();
    received_ += arrived.size();
    if (received_ > limit_) {
        overLimit_ = true;
        stop();
        return;
    }
    if (sink_ == nullptr) {
        bytes_ += arrived;
    } else if (sink_->write(arrived) != arrived.size()) {
        sinkError_ = sink_->errorString();
        stop();
    }
}

void BoundedReplyBody::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    bytes_.clear();
    // Queued: aborting inside Qt's own delivery of the data confuses the reply's bookkeeping.
    QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

}  // namespace vexilo::platform
