/// \file
/// The transport on the process's network thread, as in the application; the fallback and connected hooks
/// answer on the main thread; each PCM file is offered through sendPCM from a thread of its own.
#include "TransportCommand.h"

#include <QCoroTimer>
#include <atomic>
#include <thread>

#include "ProbeOutput.h"
#include "ProviderOptions.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/RealtimeProvider.h"

namespace vexilo::probe {
namespace {

using nlohmann::json;
using Issued = Expected<account::ProviderCredentials, account::AccountError>;

// Every valued option the transport subcommand reads, either here or through endpointOf,
// credentialsOf, pcmFile and Pacing::of; it is handed to ProbeOptions along with an empty second
// set.
const std::set<std::string> kTransportValued = {
    "--endpoint",  "--ca",         "--workspace",  "--region",      "--key",
    "--model",     "--settings",   "--expires-at", "--renew-key",   "--fallback-key",
    "--local-pcm", "--remote-pcm", "--chunk",      "--interval-ms", "--linger"};

// Completes at once after printing {"connected": which}. It is bound with a label, so the primary
// and fallback hooks differ only in the name the tests look for.
QCoro::Task<> printConnected(std::string which) {
    printLine({{"connected", which}});
    co_return;
}

// Completes at once with the given credentials as a success, so the fallback hook neither waits
// nor fails.
QCoro::Task<Issued> substitute(account::ProviderCredentials credentials) {
    co_return credentials;
}

/// The primary credentials; with "--fallback-key", a fallback hook that answers that key (and has no
/// fallback of its own).
account::ProviderCredentials hookedCredentials(const ProbeOptions& options) {
    auto credentials = credentialsOf(options);
    credentials.connected = std::bind(printConnected, std::string("primary"));
    if (const auto fallbackKey = options.optional("--fallback-key")) {
        // The copy is taken after `connected` is set but before `credentials.fallback` is
        // assigned. It therefore keeps workspace, region, model and expiry, but has no fallback of
        // its own.
        auto fallback = credentials;
        fallback.apiKey = *fallbackKey;
        fallback.connected = std::bind(printConnected, std::string("fallback"));
        // std::bind stores its own copy of `fallback`, so every call of the hook answers the same
        // credentials.
        credentials.fallback = std::bind(substitute, fallback);
    }
    return credentials;
}

json settingsOf(const ProbeOptions& options) {
    // With no callback and exceptions off, bad text yields a discarded value instead of throwing.
    // It is turned into std::invalid_argument so that main reports it and exits 2.
    const json settings = json::parse(options.required("--settings"), nullptr, false);
    if (settings.is_discarded()) {
        throw std::invalid_argument("--settings is not JSON");
    }
    return settings;
}

}  // namespace

QCoro::Task<int> runTransport(std::vector<std::string> arguments) {
    // Options, PCM files and settings are all read before a transport exists, so a bad option
    // throws without anything to stop.
    const ProbeOptions options(arguments, kTransportValued, {});
    const Pacing pacing = Pacing::of(options);
    const QByteArray localPcm = pcmFile(options, "--local-pcm");
    const QByteArray remotePcm = pcmFile(options, "--remote-pcm");
    const json settings = settingsOf(options);
    const auto transport = session::RealtimeProvider::make(
        endpointOf(options), std::make_shared<platform::Cld2LanguageRecognizer>(),
        platform::SystemClock::shared(), session::providerNetworkThread());
    // The callbacks are set before start, so events that arrive while the start is still pending
    // are printed too.
    transport->onEvent = [](const std::string& speaker, const json& event) {
        printLine({{"speaker", speaker}, {"event", event}});
    };
    transport->onAudio = [](const QByteArray& audio, int rate) {
        printLine({{"audio_bytes", audio.size()}, {"rate", rate}});
    };
    transport->onStatus = [](const std::string& status) { printLine({{"status", status}}); };

    auto starting = transport->start(settings, hookedCredentials(options));
    const auto started = co_await std::move(starting);
    if (!started) {
        const std::string description = started.error().description() + "\n";
        std::fwrite(description.data(), 1, description.size(), stderr);
        co_return 1;
    }
    printLine({{"started", true}});
    // Counts the feeder threads still running. Each thread decrements it when its file is done. It
    // is atomic because the threads write it while the coroutine reads it.
    std::atomic<int> feeding = 2;
    // The feed captures pacing, transport and feeding by reference. Both threads are joined before
    // those locals go away. `speaker` is taken by value, so the inner lambda refers to that
    // thread's own copy.
    const auto feed = [&](const QByteArray& pcm, std::string speaker) {
        pacing.feed(pcm, [&](QByteArray chunk) { transport->sendPCM(std::move(chunk), speaker); });
        --feeding;
    };
    std::thread local(feed, localPcm, "local");
    std::thread remote(feed, remotePcm, "remote");
    // The coroutine polls in 10 ms sleeps instead of joining. Joining would block the main
    // thread's event loop, where the connected and fallback hooks answer.
    while (feeding > 0) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    local.join();
    remote.join();
    // Lingering lets late events and audio print before the stop. The tests pass "--linger 0" to
    // end at once.
    co_await QCoro::sleepFor(pacing.linger);
    // Stop is awaited before "stopped" is printed, so that line is always the last one, as the
    // tests check.
    auto stopping = transport->stop();
    co_await std::move(stopping);
    printLine({{"stopped", true}});
    co_return 0;
}

}  // namespace vexilo::probe
