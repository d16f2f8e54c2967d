/// \file
/// The channel lives on the process's network thread, as in the application; the renew hook answers on the
/// main thread; the PCM file is offered from a thread of its own at the capture pace.
#include "ChannelCommand.h"

#include <QCoroTimer>
#include <atomic>
#include <thread>

#include "ProbeOutput.h"
#include "ProviderOptions.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/QwenChannel.h"

namespace vexilo::probe {
namespace {

using nlohmann::json;
using session::QwenChannel;

// The options runChannel takes with a value; any other name makes ProbeOptions throw, as does one
// of these given last with no value after it.
const std::set<std::string> kChannelValued = {
    "--endpoint", "--ca",         "--workspace", "--region", "--key",   "--model",       "--target",
    "--preset",   "--expires-at", "--renew-key", "--pcm",    "--chunk", "--interval-ms", "--linger"};
// Bare options: their presence alone sets the speech and clone arguments of QwenChannel::make.
const std::set<std::string> kChannelFlags = {"--speech", "--clone"};

}  // namespace

QCoro::Task<int> runChannel(std::vector<std::string> arguments) {
    const ProbeOptions options(arguments, kChannelValued, kChannelFlags);
    const Pacing pacing = Pacing::of(options);
    // Without --pcm the buffer is empty, so the feeding thread offers nothing and the run goes
    // straight to the linger and the stop.
    const QByteArray pcm = pcmFile(options, "--pcm");
    const auto preset = options.optional("--preset");
    // Each callback prints one JSON line. printLine's lock lets them run on the network thread
    // without splitting the main thread's lines.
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
    // A failed start still stops the channel before returning 1, so its teardown finishes before
    // the process exits.
    if (!started) {
        const std::string description = started.error().description() + "\n";
        std::fwrite(description.data(), 1, description.size(), stderr);
        auto stopping = channel->stop();
        co_await std::move(stopping);
        co_return 1;
    }
    printLine({{"started", true}});
    std::atomic<bool> offered = false;
    // Feeding sleeps between chunks, so it runs off the main thread to keep the event loop free
    // for the channel. The captures are by reference, which holds because the coroutine joins the
    // thread before they go out of scope.
    std::thread offering([&] {
        pacing.feed(pcm, [&](QByteArray chunk) { channel->offer(std::move(chunk)); });
        offered = true;
    });
    // Polling every 10 ms keeps the event loop running while the file is fed; joining at once
    // would block it. By the time join is reached the thread has finished its work.
    while (!offered) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    offering.join();
    // The linger gives replies to the last audio time to arrive before the stop.
    co_await QCoro::sleepFor(pacing.linger);
    auto stopping = channel->stop();
    co_await std::move(stopping);
    printLine({{"stopped", true}});
    co_return 0;
}

}  // namespace vexilo::probe
