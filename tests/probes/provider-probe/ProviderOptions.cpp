/// \file
/// The shared options of the provider subcommands.
#include "ProviderOptions.h"

#include <QFile>
#include <QSslCertificate>
#include <QUrl>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "vexilo/platform/UnixTime.h"

namespace vexilo::probe {
namespace {

using Issued = Expected<account::ProviderCredentials, account::AccountError>;

/// A plain coroutine: GCC 12 mishandles coroutine lambdas with captures.
QCoro::Task<Issued> renewal(account::ProviderCredentials credentials, std::string key,
                            std::shared_ptr<int> renewals) {
    // The credentials handed back carry no renew hook of their own.
    credentials.renew = nullptr;
    // Every call raises the shared counter, so with --renew-key K the keys issued are "K-1", then
    // "K-2", and so on.
    credentials.apiKey = key + "-" + std::to_string(++*renewals);
    // The renewed key expires one hour after the renewal, in whole Unix seconds.
    credentials.expiresAt = platform::wholeUnixSeconds(std::chrono::system_clock::now()) + 3600;
    co_return credentials;
}

}  // namespace

session::ProviderEndpoint endpointOf(const ProbeOptions& options) {
    const auto endpoint = options.optional("--endpoint");
    // Without --endpoint, --ca is ignored and the provider's own endpoint is used.
    if (!endpoint) {
        return session::ProviderEndpoint::provider();
    }
    QList<QSslCertificate> authorities;
    if (const auto ca = options.optional("--ca")) {
        authorities = QSslCertificate::fromPath(QString::fromStdString(*ca));
        // A path that yields no certificate is rejected.
        if (authorities.isEmpty()) {
            throw std::invalid_argument("--ca holds no certificate");
        }
    }
    return session::ProviderEndpoint::loopback(QUrl(QString::fromStdString(*endpoint)), authorities);
}

account::ProviderCredentials credentialsOf(const ProbeOptions& options) {
    account::ProviderCredentials credentials;
    credentials.apiKey = options.required("--key");
    credentials.workspaceID = options.required("--workspace");
    credentials.region = options.required("--region");
    credentials.model = options.required("--model");
    // expiresAt is set only when the option is given; a value that is not a whole number throws.
    if (options.optional("--expires-at")) {
        credentials.expiresAt = options.number("--expires-at", 0);
    }
    if (const auto renewKey = options.optional("--renew-key")) {
        // bind copies the credentials as they are before renew is assigned. The counter's
        // shared_ptr is copied along with every copy of the hook, so all copies number their
        // renewals in one sequence.
        credentials.renew = std::bind(renewal, credentials, *renewKey, std::make_shared<int>(0));
    }
    return credentials;
}

QByteArray pcmFile(const ProbeOptions& options, const std::string& name) {
    const auto path = options.optional(name);
    if (!path) {
        return {};
    }
    QFile file(QString::fromStdString(*path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::invalid_argument("cannot read " + *path);
    }
    return file.readAll();
}

Pacing Pacing::of(const ProbeOptions& options) {
    Pacing pacing;
    // With the defaults, 3200-byte chunks go out every 100 ms: a 32000-byte file is ten chunks
    // over about 0.9 s.
    pacing.chunk = static_cast<qsizetype>(options.number("--chunk", 3'200));
    pacing.interval = std::chrono::milliseconds(options.number("--interval-ms", 100));
    pacing.linger = std::chrono::seconds(options.number("--linger", 1));
    // A zero interval is allowed and offers every chunk back to back.
    if (pacing.chunk <= 0 || pacing.interval.count() < 0 || pacing.linger.count() < 0) {
        throw std::invalid_argument("--chunk must be positive, --interval-ms and --linger not negative");
    }
    return pacing;
}

void Pacing::feed(const QByteArray& pcm, const std::function<void(QByteArray)>& offer) const {
    auto next = std::chrono::steady_clock::now();
    // The first chunk goes at once because next starts at now. The last chunk may be shorter,
    // since mid stops at the buffer's end.
    for (qsizetype at = 0; at < pcm.size(); at += chunk) {
        std::this_thread::sleep_until(next);
        offer(pcm.mid(at, chunk));
        // Deadlines advance from the start time, not from when each offer returns. A slow offer
        // therefore adds no drift, and the chunk after a late one goes out at once.
        next += interval;
    }
}

}  // namespace vexilo::probe
