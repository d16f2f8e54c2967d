/// \file
/// The scripted obs-websocket server.
#include "FakeOBSServer.h"

#include <QHostAddress>
#include <QWebSocket>

#include "app/obs/OBSAuthentication.h"

namespace vexilo::obs::testing {

// Listens on loopback at port 0, so the system picks a free port, which port() reads back; every
// new connection is handled in accept().
FakeOBSServer::FakeOBSServer() : server_(QStringLiteral("fake-obs"), QWebSocketServer::NonSecureMode) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] { accept(); });
}

// Signals are cut first so that no lambda capturing this runs while the server is torn down. The
// current client is aborted and deleted at once, while sockets handed to deleteLater earlier are
// left to the event loop.
FakeOBSServer::~FakeOBSServer() {
    QObject::disconnect(&server_, nullptr, nullptr, nullptr);
    if (client_ != nullptr) {
        QObject::disconnect(client_, nullptr, nullptr, nullptr);
        client_->abort();
        delete client_;
    }
}

int FakeOBSServer::port() const {
    return server_.serverPort();
}

// Drains every pending connection. A newer connection replaces the current client, whose signals
// are cut before it is deleted later, and identification starts over. Each connection gets the
// scripted Hello as is, or a default Hello, unless silentHandshake is set.
void FakeOBSServer::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        if (client_ != nullptr) {
            QObject::disconnect(client_, nullptr, nullptr, nullptr);
            client_->deleteLater();
        }
        client_ = socket;
        identifiedClient_ = false;
        QObject::connect(socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { onText(text); });
        // client_ is cleared only while it still points at this socket, so a late disconnect of an
        // older socket cannot drop the newer client.
        QObject::connect(socket, &QWebSocket::disconnected, [this, socket] {
            if (client_ == socket) {
                client_ = nullptr;
            }
            socket->deleteLater();
        });
        if (silentHandshake) {
            continue;
        }
        if (hello) {
            send(*hello);
            continue;
        }
        Json data = {{"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}};
        // The authentication block, and so a challenge the client must answer, is present only
        // when a password is set.
        if (password) {
            data["authentication"] = {{"challenge", challenge}, {"salt", salt}};
        }
        send(Json{{"op", 0}, {"d", data}}.dump());
    }
}

// Every text frame is logged, even unparsable ones: with exceptions off, parse returns a discarded
// value, which then fails the object check. Binary frames from the client are never read.
void FakeOBSServer::onText(const QString& text) {
    const Json frame = Json::parse(text.toStdString(), nullptr, false);
    frames.push_back(frame);
    if (!frame.is_object() || !frame.contains("op")) {
        return;
    }
    // Without a password any Identify passes. With one, the sent string must equal
    // obsAuthentication(password, salt, challenge), and a missing field compares as "".
    if (frame["op"] == 1) {
        const bool authenticated = !password || frame["d"].value("authentication", "") ==
                                                    obsAuthentication(*password, salt, challenge);
        if (!authenticated) {
            client_->close(static_cast<QWebSocketProtocol::CloseCode>(4009));
            return;
        }
        identifiedClient_ = true;
        send(identified.value_or(Json{{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}}.dump()));
        return;
    }
    // Requests that arrive before a successful Identify are logged in frames but get no answer.
    if (frame["op"] != 6 || !identifiedClient_) {
        return;
    }
    const Json& data = frame["d"];
    const std::string type = data.value("requestType", "");
    // onRequest sees every request before its answer is chosen, including requests that stay
    // silent.
    if (onRequest) {
        onRequest(type, data.value("requestData", Json::object()));
    }
    const Answer chosen = answerFor(type, data.value("requestData", Json::object()));
    if (!chosen.silent) {
        answer(data.value("requestId", ""), type, chosen);
    }
}

// decide wins only when it returns a value. Otherwise the per-type deque is used: its front is
// consumed unless it is the last, which then repeats, so {a, b} answers a, b, b, b. An unscripted
// type or an empty deque gives Answer{}, a success with code 100 and an empty object.
Answer FakeOBSServer::answerFor(const std::string& type, const Json& data) {
    if (decide) {
        if (auto decided = decide(type, data)) {
            return *decided;
        }
    }
    auto found = script.find(type);
    if (found == script.end() || found->second.empty()) {
        return Answer{};
    }
    Answer next = found->second.front();
    if (found->second.size() > 1) {
        found->second.pop_front();
    }
    return next;
}

void FakeOBSServer::answer(const std::string& requestID, const std::string& type, const Answer& answer) {
    Json response = {{"requestType", type},
                     {"requestId", requestID},
                     {"requestStatus", {{"result", answer.result}, {"code", answer.code}}}};
    // Failed answers carry only requestStatus with their code, never responseData.
    if (answer.result) {
        response["responseData"] = answer.data;
    }
    send(Json{{"op", 7}, {"d", response}}.dump(), answer.binary);
}

void FakeOBSServer::send(const std::string& text, bool binary) {
    if (client_ == nullptr) {
        return;
    }
    if (binary) {
        client_->sendBinaryMessage(QByteArray::fromStdString(text));
    } else {
        client_->sendTextMessage(QString::fromStdString(text));
    }
}

// The socket is aborted without a close handshake. client_ is cleared later by the disconnected
// handler, not here.
void FakeOBSServer::dropClient() {
    if (client_ != nullptr) {
        client_->abort();
    }
}

// The list is rebuilt from frames on each call, so clearing frames also empties requests() and
// requestTypes().
std::vector<std::pair<std::string, Json>> FakeOBSServer::requests() const {
    std::vector<std::pair<std::string, Json>> found;
    for (const auto& frame : frames) {
        if (frame.is_object() && frame.value("op", -1) == 6) {
            found.emplace_back(frame["d"].value("requestType", ""),
                               frame["d"].value("requestData", Json::object()));
        }
    }
    return found;
}

std::vector<std::string> FakeOBSServer::requestTypes() const {
    std::vector<std::string> types;
    for (const auto& request : requests()) {
        types.push_back(request.first);
    }
    return types;
}

}  // namespace vexilo::obs::testing
