/// \file
/// What the provider benchmarks share: the fake provider on a thread of its own, a log of tagged chunks from
/// offer to arrival, credentials for the fake, and a main thread kept busy 30 ms in every 100.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeProvider.h"
#include "Percentile.h"
#include "account/client/ProviderCredentials.h"

namespace vexilo::session::benchmarks {

using vexilo::testing::percentile;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

inline double milliseconds(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

/// Offer times of tagged chunks and the latencies of those that reached the fake.
class LatencyLog {
  public:
    /// A chunk of 3,200 bytes whose first eight bytes are its tag.
    QByteArray chunk() {
        const std::uint64_t tag = next_++;
        QByteArray pcm(3200, '\0');
        std::memcpy(pcm.data(), &tag, sizeof tag);
        const std::lock_guard lock(mutex_);
        offered_[tag] = Clock::now();
        return pcm;
    }
    void arrived(const QByteArray& frame, Clock::time_point at) {
        const json message = json::parse(frame.begin(), frame.end(), nullptr, false);
        if (!message.is_object() || message.value("type", "") != "input_audio_buffer.append") {
            return;
        }
        const QByteArray pcm =
            QByteArray::fromBase64(QByteArray::fromStdString(message["audio"].get<std::string>()));
        std::uint64_t tag = 0;
        std::memcpy(&tag, pcm.data(), sizeof tag);
        const std::lock_guard lock(mutex_);
        const auto found = offered_.find(tag);
        if (found != offered_.end()) {
            arrivals_.emplace_back(found->second, at);
            offered_.erase(found);
        }
    }
    /// Latencies in milliseconds of chunks offered within [from, until).
    std::vector<double> latencies(Clock::time_point from, Clock::time_point until) {
        const std::lock_guard lock(mutex_);
        std::vector<double> values;
        for (const auto& [offered, at] : arrivals_) {
            if (offered >= from && offered < until) {
                values.push_back(milliseconds(at - offered));
            }
        }
        return values;
    }
    std::size_t lost() {
        const std::lock_guard lock(mutex_);
        return offered_.size();
    }

  private:
    std::atomic<std::uint64_t> next_ = 1;
    std::mutex mutex_;
    std::map<std::uint64_t, Clock::time_point> offered_;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> arrivals_;
};

/// The fake provider on a thread of its own, so neither the busy main thread nor the channels' thread
/// delays its reading. Every call goes to that thread and waits.
class FakeProviderThread {
  public:
    FakeProviderThread() {
        thread_.start();
        context_.moveToThread(&thread_);
        run([this] { fake_ = std::make_unique<testing::FakeProvider>(); });
    }
    ~FakeProviderThread() {
        run([this] { fake_.reset(); });
        QMetaObject::invokeMethod(
            &context_, [this] { context_.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    template <class F>
    void run(F work) {
        QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
    }
    testing::FakeProvider& fake() { return *fake_; }
    /// Hands every frame the fake receives to `log`.
    void logArrivals(LatencyLog& log) {
        run([&] {
            fake_->onFrame([&log](std::size_t, const testing::ProviderFrame& frame) {
                log.arrived(frame.bytes, frame.at);
            });
        });
    }

  private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<testing::FakeProvider> fake_;
};

inline account::ProviderCredentials credentials() {
    account::ProviderCredentials credentials;
    credentials.apiKey = "sk-benchmark";
    credentials.workspaceID = "ws-benchmark";
    credentials.region = "cn-beijing";
    credentials.model = "qwen3-livetranslate-flash-realtime";
    return credentials;
}

/// Runs a task to its end on the main thread's event loop.
template <class T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

/// Runs the main thread's event loop for `span`, busy for 30 ms in every 100.
inline void runBusy(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] {
        const auto until = Clock::now() + 30ms;
        while (Clock::now() < until) {
        }
    });
    busy.start(100);
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace vexilo::session::benchmarks
