/*
 * Carries each overlay request through a one-shot host process. request() starts a detached worker
 * thread that runs exchangeWithHost and posts the result back to the application's event loop. At
 * the same time expireAfter sleeps on the clock and expires the shared handle unless the
 * completion ran first. exchangeWithHost builds the JSON body, tags it with a fresh request ID,
 * writes one length-framed message and reads one framed reply. translate, recognize and voice only
 * supply a body and decode the JSON reply into their own result type.
 */
#include "app/whatsapp/overlay/OverlayTranslationBridge.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "app/whatsapp/overlay/HostChild.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::whatsapp {

namespace {
// Byte limits: the encoded request must not exceed the first, and the audio file must lie between
// the other two, inclusive.
constexpr std::size_t kMaximumRequestBytes = 12'582'912;
constexpr off_t kAudioMinimumBytes = 44;
constexpr off_t kAudioMaximumBytes = 8'388'608;

using Json = nlohmann::json;
using JsonResult = Expected<Json, OverlayRequestError>;

OverlayRequestError overlayFailure(const char* message) {
    return OverlayFailure(message, std::nullopt);
}
OverlayRequestError systemFailure(int error) {
    return OverlaySystemFailure{platform::errorText(error)};
}

/// The whole recording in Base64. Its size is checked before it is read, and only a regular file is read (a
/// FIFO or device would block or never end).
Expected<std::string, OverlayRequestError> audioBase64(const std::filesystem::path& file,
                                                       const char* sizeFailure) {
    // O_NONBLOCK keeps open() from hanging on a FIFO with no writer; the S_ISREG check below then
    // rejects such a file.
    platform::UniqueDescriptor input(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!input.valid())
        return Unexpected(systemFailure(errno));
    struct stat status {};
    if (fstat(input.get(), &status) != 0)
        return Unexpected(systemFailure(errno));
    if (!S_ISREG(status.st_mode) || status.st_size < kAudioMinimumBytes ||
        status.st_size > kAudioMaximumBytes) {
        return Unexpected(overlayFailure(sizeFailure));
    }
    // The buffer is sized from fstat, but reading stops at end of file, so a file that shrank
    // meanwhile is cut to what was read and checked against the minimum again.
    QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype received = 0;
    while (received < bytes.size()) {
        const ssize_t got =
            read(input.get(), bytes.data() + received, static_cast<std::size_t>(bytes.size() - received));
        // A read interrupted by a signal is retried, not reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Unexpected(systemFailure(errno));
        if (got == 0)
            break;
        received += got;
    }
    bytes.truncate(received);
    if (received < kAudioMinimumBytes)
        return Unexpected(overlayFailure(sizeFailure));
    return bytes.toBase64().toStdString();
}

/// Sends one request to a fresh host and reads its reply: the worker's whole part of a request.
JsonResult exchangeWithHost(const std::filesystem::path& host, OverlayHostRequest& handle,
                            const std::function<JsonResult()>& body) {
    // Checked before the body runs, because building an audio body reads and Base64-encodes the
    // whole file.
    if (handle.isCancelled())
        return Unexpected(OverlayRequestError(OverlayCancellation{}));
    auto made = body();
    if (!made)
        return made;
    Json object = std::move(made.value());
    // A fresh uppercase UUID for each request; the same string is handed to replyObject together
    // with the reply payload.
    const std::string requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    object["requestId"] = requestID;
    std::string encoded;
    // nlohmann's dump() throws on invalid UTF-8 in a string such as the chat text; catching it
    // turns that into a system failure inside the worker.
    try {
        encoded = object.dump();
    } catch (const Json::exception& error) {
        return Unexpected(OverlayRequestError(OverlaySystemFailure{error.what()}));
    }
    // An oversized request and a cancel that lands after the body was built both end here, before
    // any process is started.
    if (encoded.size() > kMaximumRequestBytes || handle.isCancelled()) {
        return Unexpected(overlayFailure("请求已取消或录音超过大小限制。"));
    }
    auto started = HostChild::start(host);
    if (!started) {
        if (started.error().pipes)
            return Unexpected(overlayFailure("无法初始化本地翻译通道。"));
        return Unexpected(systemFailure(started.error().error));
    }
    const std::shared_ptr<HostChild> child = std::move(started.value());
    // From here on, every return path calls finish() on the child, including failures and
    // cancellations.
    struct FinishOnExit {
        HostChild& child;
        ~FinishOnExit() { child.finish(); }
    } finishOnExit{*child};
    // attach() refuses a cancelled handle. The second check covers a cancel that lands just after
    // attach, which has then already terminated the host.
    if (!handle.attach(child) || handle.isCancelled())
        return Unexpected(OverlayRequestError(OverlayCancellation{}));

    // A nonzero result from the pipe write is reported through errorText as a system failure.
    if (const int failed = child->write(common::frame::frameOf(encoded))) {
        return Unexpected(systemFailure(failed));
    }
    // Read errors become system failures, while a read shorter than requested is reported as an
    // interrupted or timed-out connection.
    const auto readExactly = [&](std::size_t count) -> Expected<std::string, OverlayRequestError> {
        auto bytes = child->read(count);
        if (!bytes)
            return Unexpected(systemFailure(bytes.error()));
        if (bytes.value().size() < count)
            return Unexpected(overlayFailure("App 翻译连接已中断或超时。"));
        return std::move(bytes.value());
    };
    // A reply frame is a 4-byte length field decoded by decodeLength, then that many payload
    // bytes; a zero or too-large length is rejected before any payload is read.
    std::array<char, 4> field{};
    auto header = readExactly(field.size());
    if (!header)
        return Unexpected(header.error());
    std::copy(header.value().begin(), header.value().end(), field.begin());
    const std::uint32_t length = common::frame::decodeLength(field);
    if (length == 0 || length > kMaximumReplyBytes)
        return Unexpected(overlayFailure("App 返回的数据格式无效。"));
    auto payload = readExactly(length);
    if (!payload)
        return Unexpected(payload.error());

    auto reply = replyObject(payload.value(), requestID);
    if (!reply)
        return reply;
    // A cancel that arrived while the reply was being read wins over a valid reply.
    if (handle.isCancelled())
        return Unexpected(OverlayRequestError(OverlayCancellation{}));
    return replyOutcome(std::move(reply.value()));
}

/// Terminates the request's host when its time runs out; ends early once the request completed.
QCoro::Task<> expireAfter(platform::Clock& clock, std::chrono::milliseconds timeout,
                          std::shared_ptr<OverlayHostRequest> handle,
                          std::shared_ptr<platform::StopFlag> completed) {
    // After waking, the handle is expired only if the completion has not run; completed is stopped
    // on the main thread just before the completion.
    co_await clock.sleepUnlessStopped(timeout, completed);
    if (!completed->stopped())
        handle->expire();
}

template <class T>
void deliver(const OverlayTranslationBridge::Completion<T>& completion,
             Expected<T, OverlayRequestError> result) {
    completion(std::move(result));
}
}  // namespace

OverlayTranslationBridge::OverlayTranslationBridge(std::filesystem::path host, double timeoutSeconds,
                                                   platform::Clock& clock,
                                                   std::function<platform::PreferencesStore()> suite)
    : host_(std::move(host)), timeoutSeconds_(timeoutSeconds), clock_(clock), suite_(std::move(suite)) {
    // An empty suite falls back to the shared preferences, which each translation body reads
    // again.
    if (!suite_)
        suite_ = [] { return WhatsAppDesktopPreferences::shared(); };
}

std::shared_ptr<OverlayHostRequest> OverlayTranslationBridge::request(std::chrono::milliseconds timeout,
                                                                      Body body,
                                                                      Completion<Json> completion) {
    // handle and completed are shared by the caller, the timer coroutine, the worker and the
    // posted completion, so they live until the last of these lets go.
    auto handle = std::make_shared<OverlayHostRequest>();
    auto completed = std::make_shared<platform::StopFlag>();
    // The coroutine is started and not awaited, so request() returns while the coroutine waits on
    // the clock.
    expireAfter(clock_, timeout, handle, completed);
    // The thread is detached and captures copies of the host path, the body and the completion
    // rather than this, so the worker does not refer to the bridge.
    std::thread([host = host_, handle, completed, body = std::move(body),
                 completion = std::move(completion)] {
        auto result = exchangeWithHost(host, *handle, body);
        // The result is queued to the application object, so the completion runs on the main
        // thread's event loop even when the worker finishes at once.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [completed, completion, result = std::move(result)]() mutable {
                // completed is stopped before the completion runs, so expireAfter no longer
                // expires a request that has already finished.
                completed->stop();
                completion(std::move(result));
            },
            Qt::QueuedConnection);
    }).detach();
    return handle;
}

std::shared_ptr<OverlayHostRequest> OverlayTranslationBridge::translate(std::string text, std::string chat,
                                                                        std::string language,
                                                                        Completion<std::string> completion) {
    // The body runs on the worker, so the native-language preference is read when the request is
    // sent, not when translate was called.
    Body body = [text = std::move(text), chat = std::move(chat), language, suite = suite_]() -> JsonResult {
        return Json{{"type", "translateDesktop"},
                    {"chatId", chat},
                    {"text", text},
                    {"targetLanguage", language},
                    {"originalLanguage",
                     WhatsAppDesktopPreferences::string(suite(), preference::kHistoryNativeLanguage)}};
    };
    // Seconds become whole milliseconds, truncated: the default 50 gives 50000 ms, and 0.0015
    // gives 1 ms.
    const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds_ * 1000));
    return request(timeout, std::move(body), [completion = std::move(completion)](JsonResult reply) {
        // Errors pass through unchanged; only a successful reply is decoded.
        if (!reply)
            return deliver<std::string>(completion, Unexpected(reply.error()));
        deliver(completion, decodeTranslation(reply.value()));
    });
}

std::shared_ptr<OverlayHostRequest> OverlayTranslationBridge::recognize(
    std::filesystem::path audio, std::string chat, std::string language, std::optional<std::string> messageID,
    Completion<OverlayRecognizedVoice> completion) {
    // The audio file is read only when the worker runs the body, so it must still exist at that
    // point.
    Body body = [audio = std::move(audio), chat = std::move(chat), language, messageID]() -> JsonResult {
        auto encoded = audioBase64(audio, "语音片段为空或超过大小限制。");
        if (!encoded)
            return Unexpected(encoded.error());
        Json object{{"type", "transcribeDesktop"},
                    {"chatId", chat},
                    {"targetLanguage", language},
                    {"audioBase64", std::move(encoded.value())}};
        // An absent or empty message ID leaves messageId out of the request.
        if (messageID && !messageID->empty())
            object["messageId"] = *messageID;
        return object;
    };
    // Recognition and voice use the fixed 180-second audio time-out instead of timeoutSeconds_.
    return request(kAudioTimeout, std::move(body),
                   [completion = std::move(completion), language = std::move(language)](JsonResult reply) {
                       if (!reply)
                           return deliver<OverlayRecognizedVoice>(completion, Unexpected(reply.error()));
                       deliver(completion, OverlayRecognizedVoice::decode(reply.value(), language));
                   });
}

std::shared_ptr<OverlayHostRequest> OverlayTranslationBridge::voice(
    std::filesystem::path audio, std::string chat, std::string language,
    Completion<OverlayTranslatedVoice> completion) {
    Body body = [audio = std::move(audio), chat = std::move(chat),
                 language = std::move(language)]() -> JsonResult {
        auto encoded = audioBase64(audio, "录音为空或超过 8 MB，请重新录制。");
        if (!encoded)
            return Unexpected(encoded.error());
        // The request declares audio/wav as its type whatever the file actually holds.
        return Json{{"type", "voiceDesktop"},
                    {"chatId", chat},
                    {"targetLanguage", language},
                    {"audioBase64", std::move(encoded.value())},
                    {"mimeType", "audio/wav"}};
    };
    return request(kAudioTimeout, std::move(body), [completion = std::move(completion)](JsonResult reply) {
        if (!reply)
            return deliver<OverlayTranslatedVoice>(completion, Unexpected(reply.error()));
        deliver(completion, OverlayTranslatedVoice::decode(reply.value()));
    });
}

}  // namespace vexilo::whatsapp
