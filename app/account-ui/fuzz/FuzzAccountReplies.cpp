// The account service's answers as the client reads them. The first byte is the status class (even: 2xx,
// odd: an error answer) and the size of the pieces the body arrives in; the rest is the body. It arrives
// through the wire's bounded body reader (at a small limit, so the refusal of a long body is reached too);
// an error answer's body gives its error code, and a 2xx body is decoded as each record the client takes
// from such an answer: profile, sign-in, realtime session with its provider credential, and team.
#include <QNetworkReply>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/client/AccountRecords.h"
#include "account/client/PlatformIdentity.h"
#include "account/client/ProviderCredentials.h"
#include "account/client/ServiceResponse.h"
#include "app/account-ui/team/TeamRecords.h"
#include "vexilo/platform/BoundedReplyBody.h"

namespace {

using namespace vexilo;

// Above the longest seed; the service's own limit is 2 MB.
constexpr std::int64_t kBodyLimit = 3'000;

/// A finished reply whose body arrives in pieces of one size, each announced with readyRead.
class PiecewiseReply final : public QNetworkReply {
  public:
    PiecewiseReply() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    void arrive(std::string_view piece) {
        pending_.append(piece.data(), static_cast<qsizetype>(piece.size()));
        emit readyRead();
    }
    void abort() override { close(); }

  protected:
    qint64 readData(char* data, qint64 maximum) override {
        const qint64 count = std::min<qint64>(maximum, pending_.size());
        std::copy_n(pending_.constData(), count, data);
        pending_.remove(0, count);
        return count;
    }
    qint64 bytesAvailable() const override { return pending_.size() + QNetworkReply::bytesAvailable(); }

  private:
    QByteArray pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool success = data[0] % 2 == 0;
    const std::size_t pieceSize = 1 + data[0] / 2;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    PiecewiseReply reply;
    platform::BoundedReplyBody received(&reply, kBodyLimit - 1);
    for (std::size_t offset = 0; offset < body.size(); offset += pieceSize) {
        reply.arrive(body.substr(offset, pieceSize));
    }
    received.take();
    if (received.overLimit()) {
        return 0;
    }
    const QByteArray& bytes = received.bytes();
    const std::string_view taken(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!success) {
        (void)account::errorFromResponseBody(taken);
        return 0;
    }
    const auto json = account::jsonFromResponseBody(taken);
    if (!json || !json->is_object()) {
        return 0;
    }
    (void)account::PlatformProfile::fromJson(*json);
    (void)account::PlatformLogin::fromJson(*json);
    const auto object = json->get<common::JsonObject>();
    (void)common::stringMember(object, "session_id");
    (void)account::readProviderCredentials(object, std::nullopt);
    (void)account::readProviderCredentials(object, 1'700'000'000);
    (void)accountui::TeamResponse::fromJson(*json);
    return 0;
}
