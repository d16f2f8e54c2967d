/// \file
/// A loopback stand-in for the realtime translation provider: a secure WebSocket server on 127.0.0.1 with a
/// certificate of its own authority, speaking the provider's protocol. By default it answers as the provider
/// does ("session.created" on connect, "session.updated" echoing the configuration, "session.finished" after
/// "session.finish"); each connection can be scripted. It records every connection and the client's
/// protocol faults.
///
/// Runs on the thread that makes it, inside that thread's Qt event loop. Later tests reuse it through
/// script(), the per-connection controls (send, drop, close) and the records.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexilo::testing {

/// How the fake treats one connection.
struct ProviderScript {
    enum class Answer {
        Confirm,         ///< "session.updated" echoing the configuration
        OtherLanguage,   ///< the echo with another translation language ("xx")
        NoCloneConfirm,  ///< the echo without the clone confirmation
        Error,           ///< {"type":"error","error":{"code":errorCode,"message":errorMessage}}
        Silence,         ///< no answer at all
    };
    /// A frame sent a while after the configuration was answered.
    struct TimedFrame {
        std::chrono::milliseconds after{0};
        QByteArray bytes;
        bool binary = false;
    };

    /// Refuse the upgrade with an HTTP error instead.
    bool refuseUpgrade = false;
    /// Say nothing on connect (no "session.created").
    bool quietOnConnect = false;
    Answer answer = Answer::Confirm;
    /// Messages of another type sent before the answer.
    int messagesBeforeAnswer = 0;
    std::string errorCode = "InvalidParameter";
    std::string errorMessage = "refused by the fake provider";
    std::vector<TimedFrame> timedFrames;
    /// "session.finished" after "session.finish", after this long; none: never.
    std::optional<std::chrono::milliseconds> finishedAfter = std::chrono::milliseconds(0);

    /// The script of a JSON object (the program's script file): "refuse_upgrade", "quiet_on_connect",
    /// "answer" ("confirm", "other_language", "no_clone_confirm", "error", "silence"),
    /// "messages_before_answer", "error_code", "error_message", "finished_after_ms" (null: never), and
    /// "frames": [{"after_ms", "json" | "text" | "binary_json"}]. Throws on an unknown answer.
    static ProviderScript fromJson(const nlohmann::json& script);
};

/// One frame the client sent.
struct ProviderFrame {
    std::chrono::steady_clock::time_point at;
    bool binary = false;
    QByteArray bytes;
};

/// One connection as the fake saw it.
struct ProviderConnection {
    std::string path;
    /// As sent, percent-encoded.
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<ProviderFrame> frames;
    /// The audio of every "input_audio_buffer.append", decoded and joined in arrival order.
    QByteArray audio;
    int audioChunks = 0;
    /// The close code of the client's close frame; none while open, when the connection just ended, or when
    /// the fake closed or dropped it.
    std::optional<int> closeCode;
    bool ended = false;
    /// The client's protocol faults, in order; empty for a well-behaved client.
    std::vector<std::string> faults;

    /// The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    /// The decoded value of the query item "model"; none when absent.
    std::optional<std::string> model() const;
    /// The "type" of each JSON frame, in order.
    std::vector<std::string> types() const;
    /// Everything above but the frames and audio, as a JSON object.
    nlohmann::json summary() const;
};

class FakeProvider {
  public:
    /// Listens on 127.0.0.1 at a port the system chooses. Throws when it cannot.
    FakeProvider();
    ~FakeProvider();
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;

    /// "wss://127.0.0.1:<port>".
    QUrl origin() const;
    /// The authority that issued the server's certificate.
    QList<QSslCertificate> authority() const;
    QByteArray authorityPem() const;

    /// The script of the `index`-th connection attempt (0 first); others follow defaultScript().
    void script(std::size_t index, ProviderScript script);
    ProviderScript& defaultScript();
    /// Called on the fake's thread for every frame a client sends, with its connection's index.
    void onFrame(std::function<void(std::size_t connection, const ProviderFrame& frame)> observer);
    /// Called when a connection has ended.
    void onEnded(std::function<void(std::size_t connection)> observer);

    /// Upgrades attempted so far, refused ones included.
    std::size_t attempts() const;
    /// Connections upgraded so far.
    std::size_t connectionCount() const;
    const ProviderConnection& connection(std::size_t index) const;

    /// Sends on an open connection: a JSON message as a text frame, any text, or bytes as a binary frame.
    void send(std::size_t connection, const nlohmann::json& message);
    void sendText(std::size_t connection, const QByteArray& text);
    void sendBinary(std::size_t connection, const QByteArray& bytes);
    /// Ends the TCP connection without a close frame.
    void drop(std::size_t connection);
    /// Closes with a close frame of this code.
    void close(std::size_t connection, int code);

  private:
    class Server;
    std::unique_ptr<Server> server_;
};

}  // namespace vexilo::testing
