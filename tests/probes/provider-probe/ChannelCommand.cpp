/// \file
/// The channel lives on the process's network thread, as in the application; the renew hook answers on the
/// main thread; the PCM file is offered from a thread of its own at the capture pace.
#include "ChannelCommand.h"

#include <QCoroTimer>
#include <QFile>
#include <QSslCertificate>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ProbeOptions.h"
#include "ProbeOutput.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/QwenChannel.h"
#include "vexilo/platform/UnixTime.h"

namespace vexilo::probe {
namespace {

using nlohmann::json;
using session::QwenChannel;

const std::set<std::string> kValued = {
    "--endpoint", "--ca",         "--workspace", "--region", "--key",   "--model",       "--target",
    "--preset",   "--expires-at", "--renew-key", "--pcm",    "--chunk", "--interval-ms", "--linger"};
const std::set<std::string> kFlags = {"--speech", "--clone"};

session::ProviderEndpoint endpointOf(const ProbeOptions& options) {
    const auto endpoint = options.optional("--endpoint");
    if (!endpoint) {
        return session::ProviderEndpoint::provider();
    }
    QList<QSslCertificate> authorities;
    if (const auto ca = options.optional("--ca")) {
        authorities = QSslCertificate::fromPath(QString::fromStdString(*ca));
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
    if (options.optional("--expires-at")) {
        credentials.expiresAt = options.number("--expires-at", 0);
    }
    // The n-th renewal answers the renew key + "-" + n, valid for an hour.
    if (const auto renewKey = options.optional("--renew-key")) {
        auto renewals = std::make_shared<int>(0);
        credentials.renew =
            [credentials, key = *renewKey,
             renewals]() -> QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> {
            account::ProviderCredentials renewed = credentials;
            renewed.renew = nullptr;
            renewed.apiKey = key + "-" + std::to_string(++*renewals);
            renewed.expiresAt = platform::wholeUnixSeconds(std::chrono::system_clock::now()) + 3600;
            co_return renewed;
        };
    }
    return credentials;
}

/// Offers the file in chunks at the given pace, from a thread of its own.
void offerFile(const std::shared_ptr<QwenChannel>& channel, const QByteArray& pcm, qsizetype chunk,
               std::chrono::milliseconds interval) {
    auto next = std::chrono::steady_clock::now();
    for (qsizetype at = 0; at < pcm.size(); at += chunk) {
        std::this_thread::sleep_until(next);
        channel->offer(pcm.mid(at, chunk));
        next += interval;
    }
}

}  // namespace

QCoro::Task<int> runChannel(std::vector<std::string> arguments) {
    const ProbeOptions options(arguments, kValued, kFlags);
    const auto chunk = options.number("--chunk", 3200);
    const auto interval = std::chrono::milliseconds(options.number("--interval-ms", 100));
    const auto linger = std::chrono::seconds(options.number("--linger", 1));
    if (chunk <= 0 || interval.count() < 0 || linger.count() < 0) {
        throw std::invalid_argument("--chunk must be positive, --interval-ms and --linger not negative");
    }
    QByteArray pcm;
    if (const auto path = options.optional("--pcm")) {
        QFile file(QString::fromStdString(*path));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::invalid_argument("cannot read " + *path);
        }
        pcm = file.readAll();
    }
    const auto preset = options.optional("--preset");
    const auto channel = QwenChannel::make(
        credentialsOf(options), options.required("--target"), options.flag("--speech"),
        options.flag("--clone"), preset,
        [](const json& event) {
            printLine({{"event", event}});
        },
        [](const QByteArray& audio) {
            printLine({{"audio_bytes", audio.size()}});
        },
        [](const std::string& status) {
            printLine({{"status", status}});
        },
        endpointOf(options), platform::SystemClock::shared(), session::providerNetworkThread());

    auto starting = channel->start();
    const auto started = co_await std::move(starting);
    if (!started) {
        const std::string description = started.error().description() + "\n";
        std::fwrite(description.data(), 1, description.size(), stderr);
        auto stopping = channel->stop();
        co_await std::move(stopping);
        co_return 1;
    }
    printLine({{"started", true}});
    std::atomic<bool> offered = false;
    std::thread offering([&] {
        offerFile(channel, pcm, static_cast<qsizetype>(chunk), interval);
        offered = true;
    });
    while (!offered) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    offering.join();
    co_await QCoro::sleepFor(linger);
    auto stopping = channel->stop();
    co_await std::move(stopping);
    printLine({{"stopped", true}});
    co_return 0;
}

}  // namespace vexilo::probe
