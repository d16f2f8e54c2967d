/*
 * Parses and checks the browser host's JSON replies. replyObject parses a frame body and requires
 * the request ID to be echoed back. replyOutcome separates a success from the host's own failure.
 * The decoders then pull each request kind's fields. The voice decoder also checks on disk that
 * the named audio file is a regular file of bounded size lying directly inside the generated-voice
 * folder, with links resolved on both sides.
 */
#include "app/whatsapp/overlay/OverlayHostReplies.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "common/WhiteSpace.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::whatsapp {

namespace {
// Inclusive bounds on the voice file's size as lstat reports it: 44 and 16,000,000 bytes both
// pass, while 43 or 16,000,001 are refused.
constexpr std::int64_t kGeneratedVoiceMinimumBytes = 44;
constexpr std::int64_t kGeneratedVoiceMaximumBytes = 16'000'000;

OverlayFailure replyFailure(const char* message) {
    return OverlayFailure(message, std::nullopt);
}

/// The string at `key`, when it is one.
const std::string* stringAt(const nlohmann::json& reply, const char* key) {
    const auto found = reply.find(key);
    // A missing key and a non-string value such as a number both give null, so callers treat them
    // alike.
    return found != reply.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

bool nonEmpty(const std::string* text) {
    return text != nullptr && !text->empty();
}

/// The path with its links resolved; lexically normal when it cannot be resolved (missing, dangling).
std::filesystem::path resolved(const std::filesystem::path& path) {
    // realpath allocates its result when given a null buffer. The unique_ptr hands that buffer to
    // free on every return path.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (real)
        return real.get();
    // lexically_normal only removes "." and ".." segments without touching the disk, so a path
    // that does not exist can still be compared.
    return path.lexically_normal();
}
}  // namespace

std::filesystem::path generatedVoiceFolder() {
    return platform::supportDirectory() / "WhatsAppVoice" / "Generated";
}

Expected<nlohmann::json, OverlayRequestError> replyObject(const std::string& body,
                                                          const std::string& requestID) {
    nlohmann::json reply;
    try {
        // Malformed JSON throws. It is caught here and returned as a system failure carrying the
        // parser's message.
        reply = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        return Unexpected(OverlayRequestError(OverlaySystemFailure{error.what()}));
    }
    // A non-object reply such as an array or a string has no echo and is refused. So is an object
    // whose requestId is missing, is not a string, or differs from `requestID`.
    const std::string* echoed = reply.is_object() ? stringAt(reply, "requestId") : nullptr;
    if (reply.empty() || echoed == nullptr || *echoed != requestID) {
        return Unexpected(OverlayRequestError(replyFailure("App 返回的请求编号不匹配。")));
    }
    return reply;
}

Expected<nlohmann::json, OverlayRequestError> replyOutcome(nlohmann::json reply) {
    const auto ok = reply.find("ok");
    // Only the Boolean true counts as success; "true" as a string, or 1, leads to the failure
    // branch.
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>())
        return reply;
    const std::string* error = stringAt(reply, "error");
    const std::string* code = stringAt(reply, "code");
    // Without a string "error", the default message is used. Without a string "code", the failure
    // has no code, so callers matching codes see none.
    return Unexpected(
        OverlayRequestError(OverlayFailure(error != nullptr ? *error : "翻译失败，请检查 App 的模型配置。",
                                           code != nullptr ? std::optional(*code) : std::nullopt)));
}

Expected<std::string, OverlayRequestError> decodeTranslation(const nlohmann::json& reply) {
    const std::string* text = stringAt(reply, "text");
    // Text that is blank is refused; any other text is returned exactly as sent, including
    // surrounding white space.
    if (text == nullptr || common::isBlank(*text)) {
        return Unexpected(OverlayRequestError(replyFailure("译文为空；草稿保持原样。")));
    }
    return *text;
}

Expected<OverlayRecognizedVoice, OverlayRequestError> OverlayRecognizedVoice::decode(
    const nlohmann::json& reply, const std::string& requested) {
    const std::string* original = stringAt(reply, "originalText");
    const std::string* translation = stringAt(reply, "text");
    const std::string* target = stringAt(reply, "targetLanguage");
    // The reply's target must match the requested language exactly; both texts must be non-empty.
    if (!nonEmpty(original) || !nonEmpty(translation) || target == nullptr || *target != requested) {
        return Unexpected(OverlayRequestError(replyFailure("语音识别结果格式无效。")));
    }
    return OverlayRecognizedVoice{*original, *translation, requested};
}

Expected<OverlayTranslatedVoice, OverlayRequestError> OverlayTranslatedVoice::decode(
    const nlohmann::json& reply) {
    return decode(reply, generatedVoiceFolder());
}

Expected<OverlayTranslatedVoice, OverlayRequestError> OverlayTranslatedVoice::decode(
    const nlohmann::json& reply, const std::filesystem::path& folder) {
    const std::string* style = stringAt(reply, "voiceStyle");
    // Any voiceStyle other than "cloned", including a missing one, is refused before the other
    // fields are read.
    if (style == nullptr || *style != "cloned") {
        return Unexpected(
            OverlayRequestError(replyFailure("App 返回的译音未启用克隆音色，请更新主 App 翻译组件。")));
    }
    const std::string* original = stringAt(reply, "originalText");
    const std::string* text = stringAt(reply, "text");
    const std::string* language = stringAt(reply, "targetLanguage");
    const std::string* audioPath = stringAt(reply, "audioPath");
    // audioPath must be absolute; a relative path would resolve against the process's working
    // directory.
    if (!nonEmpty(original) || !nonEmpty(text) || language == nullptr || audioPath == nullptr ||
        !audioPath->starts_with('/')) {
        return Unexpected(OverlayRequestError(replyFailure("App 返回的译音信息不完整。")));
    }
    // No real path holds a NUL; the system calls would read a shorter path than the one named.
    if (audioPath->find('\0') != std::string::npos) {
        return Unexpected(OverlayRequestError(replyFailure("生成的译音文件无效。")));
    }
    const std::filesystem::path named(*audioPath);
    const auto file = resolved(named);
    // The folder is resolved as well, so a link inside the folder's own path does not make an
    // allowed file fail the comparison.
    const auto resolvedFolder = resolved(folder);
    // The attributes of the named entry itself: a final link is not followed, and nothing is opened.
    struct stat status {};
    // A missing file gives a system failure from errno. A final link is reported as a link, not a
    // regular file, and so fails the S_ISREG test below.
    if (lstat(named.c_str(), &status) != 0) {
        return Unexpected(OverlayRequestError(OverlaySystemFailure{platform::errorText(errno)}));
    }
    const auto size = static_cast<std::int64_t>(status.st_size);
    // parent_path must equal the folder itself: for folder /a/Generated, the file
    // /a/Generated/x/v.wav has parent /a/Generated/x and is refused.
    if (file.parent_path() != resolvedFolder || !S_ISREG(status.st_mode) ||
        size < kGeneratedVoiceMinimumBytes || size > kGeneratedVoiceMaximumBytes) {
        return Unexpected(OverlayRequestError(replyFailure("生成的译音文件无效。")));
    }
    // The resolved path is stored, not the one the host named.
    return OverlayTranslatedVoice{*original, *text, *language, file};
}

}  // namespace vexilo::whatsapp
