/// \file
/// The fake provider over Qt's secure WebSocket server: the handshake is Qt's, so the client meets a real
/// TLS peer and a real upgrade; everything after it follows the connection's script.
#include "FakeProvider.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>
#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <stdexcept>

#include "LoopbackCertificates.h"

namespace vexilo::testing {
namespace {

using nlohmann::json;

// ASCII case-insensitive comparison for header names; chars go through unsigned char because
// std::tolower on a negative char is undefined. Different lengths are unequal without comparing
// characters.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

QByteArray text(const json& message) {
    return QByteArray::fromStdString(message.dump());
}

/// The members of a client message other than those its type allows.
std::vector<std::string> extraMembers(const json& message, const std::set<std::string>& allowed) {
    std::vector<std::string> extra;
    for (const auto& [name, value] : message.items()) {
        if (!allowed.contains(name)) {
            extra.push_back(name);
        }
    }
    return extra;
}

// The only members a "session" object in session.update may carry; each other member is recorded
// as a fault.
const std::set<std::string> kSessionMembers = {"output_modalities", "translation", "voice",
                                               "enable_voice_clone", "voice_clone_options"};

}  // namespace

// Absent keys keep the struct's defaults, and "answer" defaults to "confirm". An unknown answer
// throws instead of falling back. "finished_after_ms" set to null clears the delay, so
// session.finish is never answered.
ProviderScript ProviderScript::fromJson(const json& script) {
    static const std::map<std::string, Answer> kAnswers = {{"confirm", Answer::Confirm},
                                                           {"other_language", Answer::OtherLanguage},
                                                           {"no_clone_confirm", Answer::NoCloneConfirm},
                                                           {"error", Answer::Error},
                                                           {"silence", Answer::Silence}};
    ProviderScript result;
    result.refuseUpgrade = script.value("refuse_upgrade", false);
    result.quietOnConnect = script.value("quiet_on_connect", false);
    const auto answer = kAnswers.find(script.value("answer", std::string("confirm")));
    if (answer == kAnswers.end()) {
        throw std::invalid_argument("unknown answer in the provider script");
    }
    result.answer = answer->second;
    result.messagesBeforeAnswer = script.value("messages_before_answer", 0);
    result.errorCode = script.value("error_code", result.errorCode);
    result.errorMessage = script.value("error_message", result.errorMessage);
    if (script.contains("finished_after_ms")) {
        const auto& after = script.at("finished_after_ms");
        result.finishedAfter =
            after.is_null() ? std::nullopt : std::optional(std::chrono::milliseconds(after.get<int>()));
    }
    // A frame's "json" is sent as a text frame, "binary_json" as a binary frame of the same dumped
    // text, otherwise "text" is sent verbatim (empty when absent); "after_ms" defaults to 0.
    for (const auto& frame : script.value("frames", json::array())) {
        TimedFrame timed;
        timed.after = std::chrono::milliseconds(frame.value("after_ms", 0));
        if (frame.contains("json")) {
            timed.bytes = text(frame.at("json"));
        } else if (frame.contains("binary_json")) {
            timed.bytes = text(frame.at("binary_json"));
            timed.binary = true;
        } else {
            timed.bytes = QByteArray::fromStdString(frame.value("text", std::string()));
        }
        result.timedFrames.push_back(std::move(timed));
    }
    return result;
}

// The first header whose name matches ignoring case wins, so with duplicate fields only the
// earliest is returned.
std::optional<std::string> ProviderConnection::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// The stored query is percent-encoded; the value is decoded here, e.g. "model=a%20b" gives "a b".
// A present but empty "model" gives "" rather than nullopt.
std::optional<std::string> ProviderConnection::model() const {
    const QUrlQuery items(QString::fromStdString(query));
    if (!items.hasQueryItem("model")) {
        return std::nullopt;
    }
    return items.queryItemValue("model", QUrl::FullyDecoded).toStdString();
}

// One entry per received frame, "" for frames that are not a JSON object with a string "type", so
// positions line up with `frames`.
std::vector<std::string> ProviderConnection::types() const {
    std::vector<std::string> types;
    for (const auto& frame : frames) {
        const json message = json::parse(frame.bytes.begin(), frame.bytes.end(), nullptr, false);
        types.push_back(message.is_object() && message.contains("type") && message["type"].is_string()
                            ? message["type"].get<std::string>()
                            : std::string());
    }
    return types;
}

// Headers become [name, value] pairs, keeping order and duplicates; close_code is null when no
// code was recorded.
json ProviderConnection::summary() const {
    json fields = json::array();
    for (const auto& [name, value] : headers) {
        fields.push_back({name, value});
    }
    return {{"path", path},
            {"query", query},
            {"headers", fields},
            {"frames", frames.size()},
            {"audio_chunks", audioChunks},
            {"audio_bytes", audio.size()},
            {"close_code", closeCode ? json(*closeCode) : json()},
            {"faults", faults}};
}

class FakeProvider::Server {
  public:
    /// One connection's record, script and progress.
    struct Live {
        ProviderConnection record;
        ProviderScript script;
        QWebSocket* socket = nullptr;
        // Set by the first frame of any type, so the first-message rule is checked only once.
        bool sawFirst = false;
        bool configured = false;     // "session.updated" sent
        bool finishing = false;      // "session.finish" received
        bool clientClosing = false;  // the client began a closing handshake
        bool endedHere = false;      // the fake closed or dropped the connection
    };

    // The server presents the loopback server certificate and asks nothing of the client.
    Server() : certificates_(LoopbackCertificates::make()) {
        QSslConfiguration tls;
        tls.setLocalCertificate(QSslCertificate(certificates_.serverPem));
        tls.setPrivateKey(QSslKey(certificates_.serverKeyPem, QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QWebSocketServer::originAuthenticationRequired, &server_,
                         [this](QWebSocketCorsAuthenticator* authenticator) {
                             // Each upgrade reaching this handler takes the next attempt number,
                             // refused ones included, so scripts are keyed by attempt rather than
                             // by connection: with attempt 0 refused, attempt 1 becomes connection
                             // 0.
                             const std::size_t attempt = attempts_++;
                             const bool refused = scriptOf(attempt).refuseUpgrade;
                             authenticator->setAllowed(!refused);
                             if (!refused) {
                                 accepted_.push_back(attempt);
                             }
                         });
        QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] { acceptAll(); });
        // Port 0 lets the system pick a free port; `origin()` reads it back.
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("the fake provider cannot listen on 127.0.0.1");
        }
    }

    // Returns a copy; `accept` stores it in the connection, so later edits to the defaults leave
    // connections already open unchanged.
    ProviderScript scriptOf(std::size_t attempt) const {
        const auto found = scripts_.find(attempt);
        return found != scripts_.end() ? found->second : defaults_;
    }

    // Sockets are paired with accepted attempt numbers in arrival order; when none is queued, the
    // most recent attempt number is used.
    void acceptAll() {
        while (QWebSocket* socket = server_.nextPendingConnection()) {
            const std::size_t attempt = accepted_.empty() ? attempts_ - 1 : accepted_.front();
            if (!accepted_.empty()) {
                accepted_.pop_front();
            }
            accept(socket, attempt);
        }
    }

    // The index is the connection's position in `connections_`; the handlers capture it rather
    // than a pointer, and each Live sits behind a `unique_ptr`, so `live` stays valid when the
    // vector grows.
    void accept(QWebSocket* socket, std::size_t attempt) {
        const std::size_t index = connections_.size();
        auto& live = *connections_.emplace_back(std::make_unique<Live>());
        live.socket = socket;
        live.script = scriptOf(attempt);
        const QUrl url = socket->requestUrl();
        live.record.path = url.path().toStdString();
        live.record.query = url.query(QUrl::FullyEncoded).toStdString();
        const QNetworkRequest request = socket->request();
        for (const QByteArray& name : request.rawHeaderList()) {
            live.record.headers.emplace_back(name.toStdString(), request.rawHeader(name).toStdString());
        }
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [this, index](const QString& message) { received(index, false, message.toUtf8()); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                         [this, index](const QByteArray& message) { received(index, true, message); });
        QObject::connect(socket, &QWebSocket::aboutToClose, socket,
                         [this, index] { connections_[index]->clientClosing = true; });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, index] { ended(index); });
        // The greeting's id carries the index, e.g. the second connection gets "sess_fake_1".
        if (!live.script.quietOnConnect) {
            socket->sendTextMessage(QString::fromUtf8(text(
                {{"type", "session.created"}, {"session", {{"id", "sess_fake_" + std::to_string(index)}}}})));
        }
    }

    void fault(Live& live, std::string what) { live.record.faults.push_back(std::move(what)); }

    // Every frame is recorded and passed to the observer before any check. Binary frames are
    // faulted but still parsed, and a missing or non-string type reads as "".
    void received(std::size_t index, bool binary, QByteArray bytes) {
        Live& live = *connections_[index];
        const ProviderFrame& frame =
            live.record.frames.emplace_back(ProviderFrame{std::chrono::steady_clock::now(), binary, bytes});
        if (frameObserver_) {
            frameObserver_(index, frame);
        }
        if (binary) {
            fault(live, "a binary frame");
        }
        const json message = json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!message.is_object()) {
            fault(live, "a frame that is not a JSON object");
            return;
        }
        const std::string type =
            message.contains("type") && message["type"].is_string() ? message["type"].get<std::string>() : "";
        // Messages after session.finish are faulted but still handled below.
        if (live.finishing) {
            fault(live, "\"" + type + "\" after session.finish");
        }
        if (!live.sawFirst && type != "session.update") {
            fault(live, "the first message is \"" + type + "\", not session.update");
        }
        live.sawFirst = true;
        if (type == "session.update") {
            configure(index, live, message);
        } else if (type == "input_audio_buffer.append") {
            appendAudio(live, message);
        } else if (type == "session.finish") {
            finish(index, live, message);
        } else {
            fault(live, "a message of type \"" + type + "\"");
        }
    }

    // The answer echoes the client's session back, altered by the script's answer. Silence and
    // Error return before `configured` is set and before timed frames are scheduled, so audio in
    // those cases is faulted. E.g. messages_before_answer 2 with answer error sends
    // rate_limits.updated with sequence 0, then 1, then the error.
    void configure(std::size_t index, Live& live, const json& message) {
        for (const auto& extra : extraMembers(message, {"type", "session"})) {
            fault(live, "session.update member \"" + extra + "\"");
        }
        // An absent session reads as an empty object; a non-object one is faulted and replaced by
        // an empty object so the echo still goes out.
        json session = message.value("session", json::object());
        if (!session.is_object()) {
            fault(live, "a session that is not an object");
            session = json::object();
        }
        for (const auto& extra : extraMembers(session, kSessionMembers)) {
            fault(live, "session member \"" + extra + "\"");
        }
        const ProviderScript& script = live.script;
        for (int i = 0; i < script.messagesBeforeAnswer; ++i) {
            send(index, {{"type", "rate_limits.updated"}, {"sequence", i}});
        }
        switch (script.answer) {
            case ProviderScript::Answer::Silence:
                return;
            case ProviderScript::Answer::Error:
                send(index, {{"type", "error"},
                             {"error", {{"code", script.errorCode}, {"message", script.errorMessage}}}});
                return;
            case ProviderScript::Answer::OtherLanguage:
                session["translation"] = {{"language", "xx"}};
                break;
            case ProviderScript::Answer::NoCloneConfirm:
                session.erase("enable_voice_clone");
                session.erase("voice_clone_options");
                break;
            case ProviderScript::Answer::Confirm:
                break;
        }
        send(index, {{"type", "session.updated"}, {"session", session}});
        live.configured = true;
        // Delays count from the session.updated just sent; each further session.update schedules
        // the frames again. The timers are parented to the socket, so they die with it.
        for (const auto& timed : script.timedFrames) {
            QTimer::singleShot(timed.after, live.socket, [this, index, timed] {
                timed.binary ? sendBinary(index, timed.bytes) : sendText(index, timed.bytes);
            });
        }
    }

    // Non-string or non-canonical audio is dropped; audio before configuration or of odd length is
    // faulted but still appended and counted.
    void appendAudio(Live& live, const json& message) {
        for (const auto& extra : extraMembers(message, {"type", "audio"})) {
            fault(live, "input_audio_buffer.append member \"" + extra + "\"");
        }
        if (!live.configured) {
            fault(live, "audio before session.updated");
        }
        const auto audio = message.find("audio");
        if (audio == message.end() || !audio->is_string()) {
            fault(live, "audio that is not a string");
            return;
        }
        const QByteArray encoded = QByteArray::fromStdString(audio->get<std::string>());
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // Canonical means re-encoding the decoded bytes gives back exactly the text received.
        if (!decoded || decoded.decoded.toBase64() != encoded) {
            fault(live, "audio that is not canonical base-64");
            return;
        }
        if (decoded.decoded.size() % 2 != 0) {
            fault(live, "audio of odd length");
        }
        live.record.audio += decoded.decoded;
        ++live.record.audioChunks;
    }

    void finish(std::size_t index, Live& live, const json& message) {
        for (const auto& extra : extraMembers(message, {"type"})) {
            fault(live, "session.finish member \"" + extra + "\"");
        }
        // Set even when no session.finished will follow, so every later message is faulted.
        live.finishing = true;
        const auto after = live.script.finishedAfter;
        if (!after) {
            return;
        }
        // Sent only when the script gives a delay, and skipped if the connection has ended by
        // then.
        QTimer::singleShot(*after, live.socket, [this, index] {
            send(index, {{"type", "session.finished"}});
        });
    }

    // Runs once per connection, when Qt reports the disconnect.
    void ended(std::size_t index) {
        Live& live = *connections_[index];
        // Qt reports a code for every ended connection; only a closing handshake the client began carries
        // one.
        if (live.clientClosing && !live.endedHere) {
            live.record.closeCode = live.socket->closeCode();
        }
        live.record.ended = true;
        // Deleted later because this runs inside the socket's own signal; the null pointer makes
        // `open` fail, so later sends to this index do nothing.
        live.socket->deleteLater();
        live.socket = nullptr;
        if (endObserver_) {
            endObserver_(index);
        }
    }

    // Null both for an unknown index and for a connection that has ended.
    QWebSocket* open(std::size_t index) const {
        return index < connections_.size() ? connections_[index]->socket : nullptr;
    }
    void send(std::size_t index, const json& message) { sendText(index, text(message)); }
    void sendText(std::size_t index, const QByteArray& bytes) {
        if (QWebSocket* socket = open(index)) {
            socket->sendTextMessage(QString::fromUtf8(bytes));
        }
    }
    void sendBinary(std::size_t index, const QByteArray& bytes) {
        if (QWebSocket* socket = open(index)) {
            socket->sendBinaryMessage(bytes);
        }
    }

    LoopbackCertificates certificates_;
    // Scripts keyed by attempt number; attempts without one use `defaults_`.
    std::map<std::size_t, ProviderScript> scripts_;
    ProviderScript defaults_;
    // Handshakes seen so far, refused ones included.
    std::size_t attempts_ = 0;
    // Attempt numbers accepted but not yet matched to a socket, oldest first.
    std::deque<std::size_t> accepted_;
    std::function<void(std::size_t, const ProviderFrame&)> frameObserver_;
    std::function<void(std::size_t)> endObserver_;
    // Indexed by connection number; records are kept after their sockets end.
    std::vector<std::unique_ptr<Live>> connections_;
    // Last, so it goes first: its sockets end while the records they report to still exist.
    QWebSocketServer server_{"vexilo-fake-provider", QWebSocketServer::SecureMode};
};

FakeProvider::FakeProvider() : server_(std::make_unique<Server>()) {}
FakeProvider::~FakeProvider() = default;

QUrl FakeProvider::origin() const {
    QUrl url;
    url.setScheme("wss");
    url.setHost("127.0.0.1");
    url.setPort(server_->server_.serverPort());
    return url;
}

QList<QSslCertificate> FakeProvider::authority() const {
    return {QSslCertificate(server_->certificates_.authorityPem)};
}

QByteArray FakeProvider::authorityPem() const {
    return server_->certificates_.authorityPem;
}

// Takes effect only if set before that attempt's handshake, since `scriptOf` is read then.
void FakeProvider::script(std::size_t index, ProviderScript script) {
    server_->scripts_[index] = std::move(script);
}

// Edits apply to attempts whose handshake comes after them.
ProviderScript& FakeProvider::defaultScript() {
    return server_->defaults_;
}

void FakeProvider::onFrame(std::function<void(std::size_t, const ProviderFrame&)> observer) {
    server_->frameObserver_ = std::move(observer);
}

void FakeProvider::onEnded(std::function<void(std::size_t)> observer) {
    server_->endObserver_ = std::move(observer);
}

std::size_t FakeProvider::attempts() const {
    return server_->attempts_;
}

// Counts accepted connections only, so it can be lower than `attempts()`.
std::size_t FakeProvider::connectionCount() const {
    return server_->connections_.size();
}

const ProviderConnection& FakeProvider::connection(std::size_t index) const {
    // An unknown index throws std::out_of_range.
    return server_->connections_.at(index)->record;
}

void FakeProvider::send(std::size_t connection, const json& message) {
    server_->send(connection, message);
}

void FakeProvider::sendText(std::size_t connection, const QByteArray& text) {
    server_->sendText(connection, text);
}

void FakeProvider::sendBinary(std::size_t connection, const QByteArray& bytes) {
    server_->sendBinary(connection, bytes);
}

// Marked as ended here before aborting, so `ended` records no close code; abort skips the closing
// handshake.
void FakeProvider::drop(std::size_t connection) {
    if (QWebSocket* socket = server_->open(connection)) {
        server_->connections_[connection]->endedHere = true;
        socket->abort();
    }
}

// Sends a close frame with `code`; marking it as ended here keeps the client's reply from being
// recorded as a close the client began.
void FakeProvider::close(std::size_t connection, int code) {
    if (QWebSocket* socket = server_->open(connection)) {
        server_->connections_[connection]->endedHere = true;
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code));
    }
}

}  // namespace vexilo::testing
