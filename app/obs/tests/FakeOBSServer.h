/// \file
/// A scripted obs-websocket 5 server on loopback for the controller's tests and benchmark: it greets with a
/// Hello (asking for authentication when it has a password), checks the Identify, answers each request
/// from its script and logs every frame it receives.
#pragma once

#include <QObject>
#include <QWebSocketServer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class QWebSocket;

namespace vexilo::obs::testing {

using Json = nlohmann::json;

/// One scripted answer to a request.
struct Answer {
    bool result = true;
    int code = 100;
    Json data = Json::object();
    /// Never answered.
    bool silent = false;
    /// Sent as a binary frame.
    bool binary = false;
};

inline Answer failed(int code) {
    return Answer{.result = false, .code = code};
}
inline Answer replied(Json data) {
    return Answer{.data = std::move(data)};
}

class FakeOBSServer {
  public:
    FakeOBSServer();
    ~FakeOBSServer();

    int port() const;

    /// The Hello's authentication challenge is sent, and the Identify checked, when set.
    std::optional<std::string> password;
    std::string salt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
    std::string challenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";
    /// Replaces the Hello when set (sent as is).
    std::optional<std::string> hello;
    /// Replaces the Identified reply when set.
    std::optional<std::string> identified;
    /// Sends no Hello at all.
    bool silentHandshake = false;

    /// Answers per request type, used in order; the last one stays for later requests. Unscripted types
    /// succeed with no data.
    std::map<std::string, std::deque<Answer>> script;
    /// Decides instead of `script` when set and it returns an answer.
    std::function<std::optional<Answer>(const std::string& type, const Json& data)> decide;
    /// Called with each request as it arrives.
    std::function<void(const std::string& type, const Json& data)> onRequest;

    /// Every frame received, parsed.
    std::vector<Json> frames;
    /// The requests received: type and data.
    std::vector<std::pair<std::string, Json>> requests() const;
    std::vector<std::string> requestTypes() const;
    /// Connections accepted so far.
    int connections = 0;

    /// Sends `text` (or bytes in a binary frame) to the connected client.
    void send(const std::string& text, bool binary = false);
    /// Answers a request that was left unanswered.
    void answer(const std::string& requestID, const std::string& type, const Answer& answer);
    /// Drops the client's connection without a closing handshake.
    void dropClient();
    /// Whether a client is connected.
    bool hasClient() const { return client_ != nullptr; }

  private:
    void accept();
    void onText(const QString& text);
    Answer answerFor(const std::string& type, const Json& data);

    QWebSocketServer server_;
    QWebSocket* client_ = nullptr;
    bool identifiedClient_ = false;
};

}  // namespace vexilo::obs::testing
