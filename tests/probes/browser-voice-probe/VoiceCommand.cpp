/// \file
/// voice: the browser voice object with the overlay's recorder and the real clock, driven by JSON lines on
/// standard input until it ends. Control lines sleep with the event loop running, or set the session
/// controller's voice style the object sees. A request with "while" is asked again, as the page polls, for
/// as long as its answer holds those members (a minute at most); only the last answer is printed.
#include <unistd.h>

#include <QSocketNotifier>
#include <coroutine>

#include "BrowserVoiceProbe.h"
#include "app/browser/voice/BrowserOutgoingVoice.h"

namespace vexilo::probe {
namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds kRepeatPause(50);
constexpr std::chrono::seconds kRepeatLimit(60);

/// Whether `reply` holds every member of `members` with the same value.
bool holds(const common::JsonObject& reply, const json& members) {
    for (const auto& [name, value] : members.items()) {
        const auto found = reply.find(name);
        if (found == reply.end() || found->second != value) {
            return false;
        }
    }
    return true;
}

/// Standard input as lines, awaited on the event loop.
class InputLines {
  public:
    InputLines() {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
            char chunk[1 << 16];
            const auto count = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (count <= 0) {
                ended_ = true;
                notifier_.setEnabled(false);
            } else {
                buffer_.append(chunk, static_cast<std::size_t>(count));
            }
            if (const auto waiter = std::exchange(waiter_, nullptr)) {
                waiter.resume();
            }
        });
    }

    QCoro::Task<std::optional<std::string>> next() {
        while (true) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                co_return line;
            }
            if (ended_) {
                co_return buffer_.empty() ? std::nullopt : std::optional(std::exchange(buffer_, {}));
            }
            co_await Park{waiter_};
        }
    }

  private:
    struct Park {
        std::coroutine_handle<>& slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { slot = waiter; }
        void await_resume() const noexcept {}
    };

    QSocketNotifier notifier_{STDIN_FILENO, QSocketNotifier::Read};
    std::string buffer_;
    bool ended_ = false;
    std::coroutine_handle<> waiter_;
};

}  // namespace

QCoro::Task<int> runVoice(ProbeOptions options) {
    auto speech =
        std::make_shared<browser::BrowserSpeechTranslation>(reportingRealtime(options), endpointOf(options));
    auto controller = std::make_shared<std::optional<json>>();
    auto services = browser::BrowserOutgoingVoice::Services::system();
    services.translate = [speech](QByteArray pcm, std::string style,
                                  std::shared_ptr<browser::SpeechCancellation> cancellation) {
        return speech->translate(std::move(pcm), std::move(style), std::move(cancellation));
    };
    services.appVoiceStyle = [controller]() -> std::optional<json> {
        if (!*controller || !(*controller)->is_object() || !(*controller)->contains("voice_style")) {
            return std::nullopt;
        }
        return (**controller)["voice_style"];
    };
    const auto voice = std::make_shared<browser::BrowserOutgoingVoice>(std::move(services));

    InputLines input;
    while (true) {
        auto reading = input.next();
        const auto line = co_await std::move(reading);
        if (!line) {
            break;
        }
        const json request = json::parse(*line, nullptr, false);
        if (!request.is_object()) {
            printLine({{"error", "not a JSON object"}, {"code", nullptr}});
            continue;
        }
        if (const auto sleep = request.find("sleep"); sleep != request.end() && sleep->is_number()) {
            co_await platform::SystemClock::shared().sleep(
                std::chrono::milliseconds(static_cast<std::int64_t>(sleep->get<double>() * 1000)));
            continue;
        }
        if (const auto found = request.find("controller"); found != request.end()) {
            *controller = found->is_null() ? std::nullopt : std::optional(*found);
            continue;
        }
        const auto payload = request.find("payload");
        const auto account = request.find("account");
        const json repeatWhile = request.value("while", json::object());
        const auto deadline = std::chrono::steady_clock::now() + kRepeatLimit;
        while (true) {
            auto handling = voice->handle(
                payload != request.end() && payload->is_object() ? payload->get<common::JsonObject>()
                                                                 : common::JsonObject{},
                account != request.end() && account->is_string() ? account->get<std::string>()
                                                                 : std::string());
            const auto reply = co_await std::move(handling);
            if (!reply || repeatWhile.empty() || !holds(*reply, repeatWhile) ||
                std::chrono::steady_clock::now() >= deadline) {
                printLine(reply ? json{{"reply", *reply}} : errorLine(reply.error()));
                break;
            }
            co_await platform::SystemClock::shared().sleep(kRepeatPause);
        }
    }
    voice->clear();
    // A stopped expiry ends at the next turn of the event loop; nothing is left asleep when the probe exits.
    co_await platform::SystemClock::shared().sleep(std::chrono::milliseconds(100));
    co_return 0;
}

}  // namespace vexilo::probe
