// A session's start to running, and how long a clear during it keeps the capture gate closed, against the
// fake account service and the fake provider on loopback: credentials (profile + realtime session), the
// core's start and ready, both provider connections, capture. By hand: build/app/session/
// vexilo_session_start_benchmark.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>

#include "AccountCredentials.h"
#include "FakeAccountService.h"
#include "FakeNativeCapture.h"
#include "FakeProvider.h"
#include "FakeRealtimeService.h"
#include "FakeSignInService.h"
#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "account/client/PlatformAccount.h"
#include "app/session/CoreBridge.h"
#include "app/session/NativeAppController.h"
#include "app/session/RealtimeProvider.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"
#include "vexilo/platform/FakeMachineIdSource.h"
#include "vexilo/platform/FakeSecretStore.h"

namespace vexilo::session {
namespace {

using nlohmann::json;
using Stopwatch = std::chrono::steady_clock;

/// Runs the event loop until the task is done.
void finish(QCoro::Task<>& task) {
    // Each pass handles pending events for at most 1 ms, so the task's continuations run on this
    // thread between checks of isReady.
    while (!task.isReady()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

// Returns milliseconds as a fraction, so a span of 2,500 µs gives 2.5.
double millisecondsSince(Stopwatch::time_point begun) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - begun).count();
}

/// A signed-in account client and a controller over the real core, transport and fakes on loopback.
class LoopbackSession {
  public:
    LoopbackSession() {
        // The fake realtime service is given the account client's temporary-key prefix before the
        // login and the sessions that follow.
        realtime_.keyPrefix = std::string(account::providerTemporaryKeyPrefix());
        (void)vexilo::testing::runTask(account_.login("user@example.com", "correct horse battery"));
        // The core's database sits under the isolated home's data folder; the result is
        // dereferenced without a check.
        auto opened = CoreBridge::open(home_.dataHome() / "Vexilo" / "conversations.sqlite3");
        core_ = std::make_unique<CoreBridge>(std::move(*opened));
        ControllerCollaborators parts;
        // Forwards each controller command to the bridge that core_ already holds at this point.
        parts.command = [this](const json& command) { return core_->command(command); };
        parts.transport = transport_;
        parts.media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        // Every start asks for the profile and then a new realtime session.
        parts.credentials = [this] { return testing::profileThenRealtime(&account_); };
        parts.speech = media::SpeechPreview::make(audioServer_);
        // The compositor hands each frame back unchanged.
        parts.compositor = [](const media::PixelBuffer& frame, std::string_view) {
            return std::optional(frame);
        };
        parts.clock = &clock_;
        controller = std::make_unique<NativeAppController>(std::move(parts));
        // Each stop ends the realtime session the start asked for.
        controller->endAccountSession = [this] { return account_.endRealtime(); };
        controller->set("remote_language", "fr");
    }

    account::PlatformAccount& account() { return account_; }

    std::unique_ptr<NativeAppController> controller;

  private:
    vexilo::testing::IsolatedHome home_;
    platform::FakeClock clock_;
    vexilo::testing::FakeAccountService service_;
    vexilo::testing::FakeSignInService signIn_{service_};
    // Members are built in declaration order, so the sign-in and realtime fakes can use the
    // account service, and the account client can use the clock, machine and secret store declared
    // before it.
    vexilo::testing::FakeRealtimeService realtime_{service_, signIn_};
    platform::FakeSecretStore secrets_;
    account::PlatformMachine machine_{std::make_unique<platform::FakeMachineIdSource>("machine")};
    account::PlatformAccount account_{service_.origin(),
                                      {.clock = &clock_, .machine = &machine_, .secrets = &secrets_}};
    vexilo::testing::FakeProvider provider_;
    // Unlike the channel benchmark, this transport runs on the current thread, with the fake
    // clock.
    std::shared_ptr<RealtimeProvider> transport_ = RealtimeProvider::make(
        ProviderEndpoint::loopback(provider_.origin(), provider_.authority()),
        std::make_shared<platform::FakeLanguageRecognizer>(), clock_, *QThread::currentThread());
    platform::audio::FakeAudioServer audioServer_;
    std::unique_ptr<CoreBridge> core_;
};

void StartAndClearOnLoopback(benchmark::State& state) {
    LoopbackSession session;
    NativeAppController& controller = *session.controller;
    std::vector<double> starts;
    std::vector<double> clears;
    for (auto _ : state) {
        const auto startBegun = Stopwatch::now();
        // The measured span covers running the event loop until the start task is done.
        auto starting = controller.start();
        finish(starting);
        starts.push_back(millisecondsSince(startBegun));
        // A start that finished without the controller running ends the loop, reporting the
        // controller's error or a fixed message.
        if (!controller.running()) {
            state.SkipWithError(controller.error().value_or("the start failed").c_str());
            break;
        }
        // The clear closes the gate first and opens it last; the time between is audio lost.
        const auto clearBegun = Stopwatch::now();
        auto clearing = controller.clearConversation();
        finish(clearing);
        clears.push_back(millisecondsSince(clearBegun));
        // The stop is not timed; it returns the controller to a stopped state, so the next
        // iteration's start begins from there.
        auto stopping = controller.stop();
        finish(stopping);
    }
    // Each percentile is taken over at most 40 samples, one per iteration.
    state.counters["start_p50_ms"] = vexilo::testing::percentile(starts, 0.5);
    state.counters["start_p95_ms"] = vexilo::testing::percentile(starts, 0.95);
    state.counters["clear_p50_ms"] = vexilo::testing::percentile(clears, 0.5);
    state.counters["clear_p95_ms"] = vexilo::testing::percentile(clears, 0.95);
}
BENCHMARK(StartAndClearOnLoopback)->Unit(benchmark::kMillisecond)->Iterations(40);

/// The credentials' share of a start: the profile and a new realtime session, then its end.
void CredentialsOnLoopback(benchmark::State& state) {
    LoopbackSession session;
    std::vector<double> issued;
    for (auto _ : state) {
        const auto begun = Stopwatch::now();
        const auto credentials = vexilo::testing::runTask(testing::profileThenRealtime(&session.account()));
        // The span is recorded before the result is checked, so a failed attempt still counts in
        // the percentiles.
        issued.push_back(millisecondsSince(begun));
        if (!credentials) {
            state.SkipWithError(credentials.error().errorDescription().c_str());
            break;
        }
        // Ending the realtime session makes every iteration ask for a new one.
        vexilo::testing::runTask(session.account().endRealtime());
    }
    state.counters["p50_ms"] = vexilo::testing::percentile(issued, 0.5);
    state.counters["p95_ms"] = vexilo::testing::percentile(issued, 0.95);
}
BENCHMARK(CredentialsOnLoopback)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
}  // namespace vexilo::session

int main(int argc, char** argv) {
    // The Qt application object is created before the benchmarks run, so the controller's tasks
    // have an event loop to run on.
    return vexilo::testing::runQtBenchmarks(argc, argv);
}
