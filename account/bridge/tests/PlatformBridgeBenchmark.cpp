/// \file
/// One "status" round trip over the bridge socket (connect, request, reply, close) against an application
/// that answers at once, with 1 and with 8 clients at a time, next to the same round trip against a minimal
/// server in plain POSIX, the baseline of what this machine allows. Reports the median and 95th percentile.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FakeApplication.h"
#include "Percentile.h"
#include "TemporaryFolder.h"
#include "account/bridge/PlatformBridgeClient.h"
#include "account/bridge/PlatformSocket.h"
#include "common/JsonFrame.h"

namespace {

using vexilo::testing::percentile;

using vexilo::account::PlatformBridgeClient;
using vexilo::account::PlatformSocket;

const nlohmann::json& statusReply() {
    static const nlohmann::json reply{{"ok", true},
                                      {"result", {{"account_id", "u"}, {"scope", std::string(64, 'a')}}}};
    return reply;
}

/// Baseline: the least a connect-per-request server does, on one thread and without the bridge's code:
/// accept, read one length-prefixed frame, write a fixed reply, close.
class MinimalServer {
  public:
    MinimalServer(const std::filesystem::path& path, std::string reply) : reply_(std::move(reply)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0) {
            return;
        }
        thread_ = std::thread([this] { run(); });
    }
    ~MinimalServer() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept with an error
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    MinimalServer(const MinimalServer&) = delete;
    MinimalServer& operator=(const MinimalServer&) = delete;

    bool serving() const { return thread_.joinable(); }

  private:
    static bool readAll(int descriptor, char* buffer, std::size_t count) {
        while (count > 0) {
            const ssize_t received = ::recv(descriptor, buffer, count, 0);
            if (received <= 0) {
                return false;
            }
            buffer += received;
            count -= static_cast<std::size_t>(received);
        }
        return true;
    }

    void run() {
        std::string body;
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            std::array<char, 4> length{};
            if (readAll(connection, length.data(), length.size())) {
                body.resize(vexilo::common::frame::decodeLength(length));
                if (readAll(connection, body.data(), body.size())) {
                    static_cast<void>(::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL));
                }
            }
            ::close(connection);
        }
    }

    const std::string reply_;
    int listener_ = -1;
    std::thread thread_;
};

std::filesystem::path bridgePath;
std::filesystem::path baselinePath;

/// The browser host's exchange against the server at `path`: connect, send one frame, receive the reply.
bool exchangeAt(const std::filesystem::path& path, const nlohmann::json& request) {
    auto socket = PlatformSocket::connect(path);
    return socket && PlatformSocket::send(request, socket->get()) && PlatformSocket::receive(socket->get());
}

void measureRoundTrips(benchmark::State& state, const std::filesystem::path& path) {
    const auto request = PlatformBridgeClient::request("status", nlohmann::json::object(), std::nullopt);
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const bool answered = exchangeAt(path, request);
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        if (!answered) {
            state.SkipWithError("the server did not answer");
            break;
        }
    }
    state.counters["p50_us"] =
        benchmark::Counter(percentile(microseconds, 0.5), benchmark::Counter::kAvgThreads);
    state.counters["p95_us"] =
        benchmark::Counter(percentile(microseconds, 0.95), benchmark::Counter::kAvgThreads);
}

void StatusRoundTrip(benchmark::State& state) {
    measureRoundTrips(state, bridgePath);
}
BENCHMARK(StatusRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

void BaselineRoundTrip(benchmark::State& state) {
    measureRoundTrips(state, baselinePath);
}
BENCHMARK(BaselineRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    vexilo::testing::IsolatedHome home;
    vexilo::account::testing::FakeApplication application(
        [](nlohmann::json) -> QCoro::Task<nlohmann::json> { co_return statusReply(); });
    if (!application.start()) {
        return 1;
    }
    bridgePath = PlatformSocket::path();
    baselinePath = home.path() / "baseline.sock";
    const MinimalServer baseline(baselinePath, *PlatformSocket::encode(statusReply()));
    if (!baseline.serving()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
