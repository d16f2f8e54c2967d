/// \file
/// A network reply's body taken as it arrives, so that an oversized answer is never kept whole: each arrival
/// goes to the sink (or is kept in `bytes()` without one) until more than `limit` bytes came in all, the sink
/// refuses bytes or the owner stops the transfer; then the transfer is aborted and the bytes kept are
/// dropped.
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <cstdint>
#include <optional>

class QIODevice;
class QNetworkReply;

namespace vexilo::platform {

class BoundedReplyBody {
  public:
    /// `reply` and `sink`, when given, outlive this.
    BoundedReplyBody(QNetworkReply* reply, std::int64_t limit, QIODevice* sink = nullptr);
    ~BoundedReplyBody();
    BoundedReplyBody(const BoundedReplyBody&) = delete;
    BoundedReplyBody& operator=(const BoundedReplyBody&) = delete;

    /// Takes what has arrived: called on each arrival, and once more when the reply has finished.
    void take();
    /// Aborts the transfer and drops the bytes kept; later arrivals are left unread.
    void stop();

    bool stopped() const { return stopped_; }
    /// More than the limit arrived.
    bool overLimit() const { return overLimit_; }
    /// The sink's text when it refused bytes.
    const std::optional<QString>& sinkError() const { return sinkError_; }
    /// The body, without a sink.
    QByteArray& bytes() { return bytes_; }

  private:
    QNetworkReply* reply_;
    std::int64_t limit_;
    QIODevice* sink_;
    std::int64_t received_ = 0;
    QByteArray bytes_;
    bool stopped_ = false;
    bool overLimit_ = false;
    std::optional<QString> sinkError_;
    QMetaObject::Connection connection_;
};

}  // namespace vexilo::platform
