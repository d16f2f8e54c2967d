/// \file
/// The realtime provider's WebSocket messages as a channel writes and reads them: one JSON object per
/// message, audio as strict base-64.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/session/SessionError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

/// Pure functions; any thread may call them.
class ProviderMessages {
  public:
    ProviderMessages() = delete;

    /// No message longer than this is taken in; a longer one fails as malformed.
    static constexpr qsizetype kMaximumBytes = 8'000'000;

    /// Compact JSON text; fails when the object holds text that is not UTF-8.
    static Expected<QByteArray, SessionError> write(const nlohmann::json& message);
    /// {"type":"input_audio_buffer.append","audio":<base-64 of pcm>}.
    static QByteArray audioAppend(QByteArrayView pcm);
    /// {"type":"session.finish"}.
    static QByteArray sessionFinish();

    /// One received message: longer than kMaximumBytes or a top level other than an object fails with
    /// "模型响应格式错误", text that is not JSON with the JSON reader's own message.
    static Expected<nlohmann::json, SessionError> read(QByteArrayView bytes);
    /// The "type" member; the empty string when it is missing or not a string.
    static std::string type(const nlohmann::json& message);
    /// Transcription and translation text: any type containing "transcription.delta", and
    /// "response.text.delta" and "response.audio_transcript.delta".
    static bool isText(std::string_view type);
    /// The decoded "delta" of a "response.audio.delta" message; nullopt when it is missing, not a string or
    /// not strict base-64.
    static std::optional<QByteArray> audioDelta(const nlohmann::json& message);
    /// Standard alphabet, padded to whole groups of four, canonical, no line breaks or other characters.
    static std::optional<QByteArray> decodeBase64(QByteArrayView text);

    /// The failure of a message that is too long or not a JSON object.
    static SessionError malformed();
};

}  // namespace vexilo::session
