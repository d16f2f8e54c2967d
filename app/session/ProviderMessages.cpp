/// \file
/// Reading and writing provider messages. Base-64 is checked by decoding with Qt and encoding again, so
/// missing padding, stray characters and non-zero spare bits are all refused.
#include "app/session/ProviderMessages.h"

#include "common/Base64.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

}  // namespace

SessionError ProviderMessages::malformed() {
    return SessionError(BridgeError::of(BridgeError::Reason::MalformedMessage));
}

Expected<QByteArray, SessionError> ProviderMessages::write(const json& message) {
    try {
        return QByteArray::fromStdString(message.dump(-1, ' ', false, json::error_handler_t::strict));
    } catch (const json::exception& error) {
        return Unexpected(SessionError(SystemFailure{error.what()}));
    }
}

QByteArray ProviderMessages::audioAppend(QByteArrayView pcm) {
    return R"({"type":"input_audio_buffer.append","audio":")" + pcm.toByteArray().toBase64() + R"("})";
}

QByteArray ProviderMessages::sessionFinish() {
    return R"({"type":"session.finish"})";
}

Expected<json, SessionError> ProviderMessages::read(QByteArrayView bytes) {
    if (bytes.size() > kMaximumBytes) {
        return Unexpected(malformed());
    }
    json message = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (message.is_discarded()) {
        // Parsed again only to name what is wrong; the reader's message is the failure's text.
        try {
            [[maybe_unused]] const auto unused = json::parse(bytes.begin(), bytes.end());
        } catch (const json::exception& error) {
            return Unexpected(SessionError(SystemFailure{error.what()}));
        }
    }
    if (!message.is_object()) {
        return Unexpected(malformed());
    }
    return message;
}

std::string ProviderMessages::type(const json& message) {
    const auto found = message.find("type");
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool ProviderMessages::isText(std::string_view type) {
    return type.find("transcription.delta") != std::string_view::npos || type == "response.text.delta" ||
           type == "response.audio_transcript.delta";
}

std::optional<QByteArray> ProviderMessages::audioDelta(const json& message) {
    const auto delta = message.find("delta");
    if (delta == message.end() || !delta->is_string()) {
        return std::nullopt;
    }
    const auto& text = delta->get_ref<const std::string&>();
    return decodeBase64(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<QByteArray> ProviderMessages::decodeBase64(QByteArrayView text) {
    const auto decoded =
        common::decodeStrictBase64(std::string_view(text.data(), static_cast<std::size_t>(text.size())));
    if (!decoded) {
        return std::nullopt;
    }
    QByteArray bytes = QByteArray::fromStdString(*decoded);
    // Only the one canonical text of the bytes: no stray bits in the padding.
    if (bytes.toBase64() != text) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace vexilo::session
