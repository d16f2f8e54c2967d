/// \file
/// One browser voice message turned into English speech: a realtime session reserved at the account client,
/// one provider connection on the network thread that is configured for speech in the chosen style, fed the
/// recording in real time and read for the synthesised speech, and a WAV image of that speech at 24 kHz.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "account/client/AccountError.h"
#include "account/client/ProviderCredentials.h"
#include "app/session/BrowserVoiceCommands.h"
#include "app/session/ProviderEndpoint.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {
class ProviderSocket;
}

namespace vexilo::browser {

using session::BrowserVoiceError;

/// Ends a translation from the thread that started it: the run closes its connection with 1001 and fails.
class SpeechCancellation {
  public:
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

  private:
    friend class BrowserSpeechTranslation;
    std::atomic<bool> cancelled_{false};
    /// Set by the run on its thread while it has a connection: closes it there.
    std::function<void()> close_;
    std::mutex lock_;
};

/// The account client's realtime session reserved for browser voice. Called on the main thread.
struct BrowserRealtime {
    std::function<QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>>()> start;
    std::function<QCoro::Task<>()> finish;

    /// PlatformAccount::shared()'s startBrowserRealtime() and finishBrowserRealtime().
    static BrowserRealtime account();
};

class BrowserSpeechTranslation {
  public:
    /// The file the last run's outcome is recorded in, replaced each time; nobody reads it.
    static constexpr const char* kDiagnosticFile = "voice-generation-diagnostic.json";

    /// Made on the main thread, which must outlive every translation. `network` runs the connection (the
    /// process's network thread by default); the pacing, the connect limit and the watchdog sleep on `clock`.
    explicit BrowserSpeechTranslation(
        BrowserRealtime realtime = BrowserRealtime::account(),
        session::ProviderEndpoint endpoint = session::ProviderEndpoint::provider(),
        platform::Clock& clock = platform::SystemClock::shared(), QThread* network = nullptr,
        std::filesystem::path diagnostic = {});
    ~BrowserSpeechTranslation();

    /// `pcm` (16 kHz mono 16-bit) in `style` ("clone", "mature_male", "mature_female", "male", "default")
    /// as a WAV file of English speech. The realtime session is always finished once it was started.
    QCoro::Task<Expected<std::string, BrowserVoiceError>> translate(
        QByteArray pcm, std::string style, std::shared_ptr<SpeechCancellation> cancellation);

    /// The provider's code of an "error" event: its "error" object's (or its own) "code", else "type";
    /// "provider_error" when that is no provider code.
    static std::string providerCode(const nlohmann::json& event);
    /// Whether a "session.updated" event confirms English as the translation's language.
    static bool confirmsEnglish(const nlohmann::json& event);

  private:
    struct Run;
    /// On the network thread: the connection's set-up, the operation and the clean-up.
    QCoro::Task<Expected<std::string, BrowserVoiceError>> run(
        QByteArray pcm, account::ProviderCredentials credentials, std::string style,
        std::shared_ptr<SpeechCancellation> cancellation);
    /// The handshake, then the recording going up while the speech comes down.
    QCoro::Task<Expected<std::string, BrowserVoiceError>> operation(Run& state, QByteArray pcm,
                                                                    account::ProviderCredentials credentials,
                                                                    const SpeechCancellation& cancellation);
    /// The next event; the provider's "error" event fails here.
    QCoro::Task<Expected<nlohmann::json, BrowserVoiceError>> receive(Run& state);
    /// Replaces the diagnostic record with the run's outcome `code`.
    void diagnostic(const Run& state, const std::string& code) const;

    BrowserRealtime realtime_;
    session::ProviderEndpoint endpoint_;
    platform::Clock& clock_;
    std::filesystem::path diagnostic_;
    std::unique_ptr<QObject> mainContext_;
    std::unique_ptr<QObject, void (*)(QObject*)> networkContext_;
};

}  // namespace vexilo::browser
