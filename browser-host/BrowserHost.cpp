/// \file
/// Entry, modes and frame loop of the browser host.
#include "browser-host/BrowserHost.h"

#include <unistd.h>

#include <QCoreApplication>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "browser-host/NativeMessageFraming.h"
#include "browser-host/NativeMessageWriter.h"
#include "browser-host/RequestLimits.h"
#include "common/Json.h"
#include "vexilo/platform/LibraryEntry.h"

namespace vexilo::browserhost {
namespace {

constexpr int kCapacity = 4;
constexpr int kStandardInput = 0;
constexpr std::string_view kOriginRejected = "Vexilo browser host: origin rejected.\n";
constexpr std::string_view kInvalidFrame = "Vexilo browser host: invalid connection frame.\n";

void writeError(std::string_view line) {
    // A line this short goes out whole or not at all, and nowhere is left to tell of a standard error
    // that cannot be written.
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
}

/// Bounds the requests in flight and lets the end of input wait for the last reply.
class RequestsInFlight {
  public:
    /// Waits until fewer than kCapacity requests run, then counts one more.
    void enter() {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [this] { return running_ < kCapacity; });
        ++running_;
    }
    /// Called once a request's reply has been written (or dropped).
    void leave() {
        {
            std::lock_guard guard(mutex_);
            --running_;
        }
        changed_.notify_all();
    }
    void waitUntilIdle() {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [this] { return running_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
};

/// Gives a request's place back however its task ends, so neither the reader nor the end of input waits for
/// ever.
class PlaceInFlight {
  public:
    explicit PlaceInFlight(RequestsInFlight& inFlight) : inFlight_(inFlight) {}
    ~PlaceInFlight() { inFlight_.leave(); }
    PlaceInFlight(const PlaceInFlight&) = delete;
    PlaceInFlight& operator=(const PlaceInFlight&) = delete;

  private:
    RequestsInFlight& inFlight_;
};

QCoro::Task<> serve(const AnswerRequest& answer, NativeMessageWriter& writer, RequestsInFlight& inFlight,
                    nlohmann::json request) {
    const PlaceInFlight place(inFlight);
    writer.send(co_await answer(std::move(request)));
}

/// Reads standard input on its own thread, blocking, and hands each request to the event loop's thread, where
/// the dispatcher runs. A bad frame ends the process at once: running requests are abandoned unanswered.
void frameLoop(QCoreApplication& application, const AnswerRequest& answer, NativeMessageWriter& writer,
               RequestsInFlight& inFlight) {
    for (;;) {
        auto next = NativeMessageFraming::read(kStandardInput);
        if (!next) {
            writeError(kInvalidFrame);
            std::_Exit(2);
        }
        if (!next->has_value()) {
            inFlight.waitUntilIdle();
            QMetaObject::invokeMethod(
                &application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            return;
        }
        inFlight.enter();
        QMetaObject::invokeMethod(
            &application,
            [&answer, &writer, &inFlight, request = std::move(**next)] {
                serve(answer, writer, inFlight, request);
            },
            Qt::QueuedConnection);
    }
}

/// Stands in for request work that cannot be loaded: every request is answered as failed.
class UnloadedRequests final : public HostRequests {
  public:
    QCoro::Task<nlohmann::json> handle(nlohmann::json request) override {
        std::string requestId = common::stringMember(request, "requestId").value_or("");
        if (requestId.size() > kMaximumRequestIdBytes) {
            requestId.clear();
        }
        co_return nlohmann::json{{"requestId", requestId}, {"ok", false}, {"error", kUnknownFailureText}};
    }
};

}  // namespace

std::unique_ptr<HostRequests> loadHostRequests(const char* library, bool desktopOverlay) {
    auto entry = platform::libraryEntry(library, kMakeHostRequests);
    if (!entry) {
        writeError("Vexilo browser host: " + entry.error() + "\n");
        return std::make_unique<UnloadedRequests>();
    }
    return std::unique_ptr<HostRequests>(reinterpret_cast<MakeHostRequests>(*entry)(desktopOverlay));
}

int runBrowserHost(int argc, char** argv) {
    // A client that has gone must not kill the host while it writes; writes then just fail.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv, argv + argc);
    const bool desktopOverlay =
        arguments.size() == 2 && arguments[1] == NativeMessageFraming::kDesktopOverlayArgument;
    if (!desktopOverlay && !NativeMessageFraming::validateOrigin(arguments)) {
        writeError(kOriginRejected);
        return 1;
    }

    QCoreApplication application(argc, argv);
    std::unique_ptr<HostRequests> requests;
    return serveFrames([&requests, desktopOverlay](nlohmann::json request) {
        if (!requests) {
            requests = loadHostRequests(kHostRequestsLibrary, desktopOverlay);
        }
        return requests->handle(std::move(request));
    });
}

int serveFrames(AnswerRequest answer) {
    NativeMessageWriter writer;
    RequestsInFlight inFlight;
    std::thread reader([&] { frameLoop(*QCoreApplication::instance(), answer, writer, inFlight); });
    const int status = QCoreApplication::exec();
    reader.join();
    return status;
}

}  // namespace vexilo::browserhost
