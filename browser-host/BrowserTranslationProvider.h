/// \file
/// The host's request dispatcher: checks a request's envelope in a fixed order, asks the application for the
/// account around the work, hands the request to its type's handler and builds the reply object.
#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/bridge/PlatformBridgeClient.h"
#include "account/cache/SharedTranslationCache.h"
#include "browser-host/BrowserConversationCapture.h"
#include "browser-host/BrowserIncomingTranslationCache.h"
#include "browser-host/BrowserLanguages.h"
#include "browser-host/BrowserModelConfiguration.h"
#include "browser-host/BrowserSettingsStore.h"
#include "browser-host/HostFailure.h"
#include "browser-host/VoiceDownload.h"
#include "browser-host/VoiceSynthesis.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/Paths.h"

class QNetworkAccessManager;

namespace vexilo::browserhost {

class BrowserTranslationProvider;

/// The outcome of a request's work: success, or the failure that becomes the reply's "error".
using HandlerOutcome = Expected<void, HostFailure>;
/// One request type's work: sets the reply's success keys or fails. Keys set before a failure stay in the
/// reply.
using RequestHandler = std::function<QCoro::Task<HandlerOutcome>(
    BrowserTranslationProvider& provider, const nlohmann::json& request, nlohmann::json& reply)>;
/// The handlers by request type, matched exactly.
using RequestHandlers = std::map<std::string, RequestHandler, std::less<>>;

/// The handlers of the request types this host serves; every other type is "不支持的浏览器请求。".
RequestHandlers defaultRequestHandlers();

class BrowserTranslationProvider {
  public:
    /// Whether a desktop request's "targetLanguage" is a supported text or voice language.
    struct DesktopLanguages {
        std::function<bool(const std::string&)> text;
        std::function<bool(const std::string&)> voice;
    };
    /// Records an incoming message after a successful translation: the handling instance, request,
    /// original, translation, target.
    using CaptureIncoming =
        std::function<QCoro::Task<>(BrowserTranslationProvider& provider, const nlohmann::json& request,
                                    std::string original, std::string translation, std::string target)>;

    struct Options {
        /// The browser switches and chat languages; one store per process, shared by every instance.
        std::shared_ptr<BrowserSettingsStore> settings = BrowserSettingsStore::forApplication();
        /// True only in overlay mode; gates the desktop request types.
        bool allowDesktopOverlay = false;
        /// The local-bridge client; absent, nothing asks the application.
        std::shared_ptr<const account::PlatformBridgeClient> platform;
        /// The account this instance is bound to; absent on the process-wide instance.
        std::optional<std::string> platformAccount;
        /// Whether conversations may be captured for the account.
        bool captureEnabled = false;
        /// How model work is reached.
        ModelConfigurationSource configuration = BrowserModelConfiguration::load;
        /// The folder of the incoming cache, opened on first use.
        std::filesystem::path incomingCacheDirectory =
            platform::supportDirectory() / "BrowserTranslationCache";
        /// The folder of the shared cache, opened on first use; absent: the folder of the account the
        /// preferences name.
        std::optional<std::filesystem::path> sharedCacheDirectory;
        /// Where synthesised voice files go: one folder for every account, the only one the overlay plays.
        std::filesystem::path voiceDirectory = platform::supportDirectory() / "WhatsAppVoice" / "Generated";
        /// The journals of clones not yet deleted; an account's own on an instance bound to it, so only that
        /// account's requests reclaim its clones.
        std::filesystem::path cloneJournalDirectory =
            platform::supportDirectory() / "WhatsAppVoice" / "CloneEnrollments";
        /// Downloads of synthesised speech; absent, one manager for the whole process.
        std::shared_ptr<QNetworkAccessManager> session;
        /// The host names synthesised speech may be downloaded from.
        VoiceStorageHosts voiceStorage = VoiceStorageHosts::built();
        /// Time for the caches, chat records and the waits of the translation road; must outlive the
        /// instance.
        platform::Clock* clock = &platform::SystemClock::shared();
        RequestHandlers handlers = defaultRequestHandlers();
        DesktopLanguages desktopLanguages{BrowserLanguages::isCode, isVoiceLanguage};
        /// Successful incoming translations are captured through this.
        CaptureIncoming captureIncoming = browserhost::captureIncoming;
    };

    explicit BrowserTranslationProvider(Options options);

    /// Answers one request; never fails. Runs on the host's event-loop thread; requests interleave at every
    /// await, and each request's work runs on an instance of its own bound to the account.
    QCoro::Task<nlohmann::json> handle(nlohmann::json request);

    const Options& options() const { return options_; }
    BrowserSettingsStore& settings() const { return *options_.settings; }
    /// The instance's caches, opened on first use so that a request that needs none creates no folder.
    BrowserIncomingTranslationCache& incomingCache();
    account::SharedTranslationCache& sharedCache();
    /// The manager downloads go through (the options' or the process's).
    QNetworkAccessManager& session() const;

  private:
    QCoro::Task<nlohmann::json> dispatch(const nlohmann::json& request, const std::string& requestId);
    std::optional<std::string> desktopGate(const std::string& type, const nlohmann::json& request) const;
    QCoro::Task<nlohmann::json> forwardVoiceCancel(const nlohmann::json& request,
                                                   const std::string& requestId);
    QCoro::Task<nlohmann::json> exchangeAccountStatus(const nlohmann::json& request,
                                                      const std::string& requestId, const std::string& type);
    QCoro::Task<HandlerOutcome> work(const std::string& type, const nlohmann::json& request,
                                     nlohmann::json& reply);
    QCoro::Task<> captureAfterSuccess(const std::string& type, const nlohmann::json& request,
                                      const nlohmann::json& reply);

    Options options_;
    std::unique_ptr<BrowserIncomingTranslationCache> incomingCache_;
    std::unique_ptr<account::SharedTranslationCache> sharedCache_;
};

}  // namespace vexilo::browserhost
