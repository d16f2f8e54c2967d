/// \file
/// The fake account service over Qt HttpServer's request parsing, writing its answers straight to the socket
/// so that statuses, delays and incomplete bodies are exactly as scripted.
#include "FakeAccountService.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace vexilo::testing {
namespace {

// Unlisted methods become "OTHER", so they only reach a handler registered under that name.
std::string methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        default:
            return "OTHER";
    }
}

// Compares byte by byte after tolower, checking length first; the cast to unsigned char keeps
// tolower defined for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Requires 36 characters with dashes at 8, 13, 18 and 23 and upper-case hex digits everywhere
// else, so a lower-case UUID fails.
bool isUpperCaseUuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

/// The signing header fields: present, well-formed and in the order the client sets them.
std::vector<std::string> headerProblems(const RecordedRequest& request) {
    std::vector<std::string> problems;
    const auto contentType = request.header("Content-Type");
    if (contentType != "application/json") {
        problems.emplace_back("Content-Type is not application/json");
    }
    const auto timestamp = request.header("X-VX-Timestamp").value_or("");
    if (timestamp.empty() ||
        !std::all_of(timestamp.begin(), timestamp.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        problems.emplace_back("X-VX-Timestamp is not a decimal number");
    }
    if (!isUpperCaseUuid(request.header("X-VX-Nonce").value_or(""))) {
        problems.emplace_back("X-VX-Nonce is not an upper-case UUID");
    }
    if (request.header("X-VX-Signature").value_or("").size() != 88) {
        problems.emplace_back("X-VX-Signature is not 88 characters");
    }
    const auto authorization = request.header("Authorization");
    // Authorization is optional, but when present it must start with "Bearer " and carry something
    // after it; a size of 7 is the bare prefix.
    if (authorization && (authorization->rfind("Bearer ", 0) != 0 || authorization->size() == 7)) {
        problems.emplace_back("Authorization is not a bearer token");
    }
    // Collects the signing fields in the order they arrived, in canonical spelling, so a repeated
    // field shows up twice and fails the comparison below.
    std::vector<std::string> order;
    for (const auto& [name, value] : request.headers) {
        for (const char* signing :
             {"Content-Type", "X-VX-Timestamp", "X-VX-Nonce", "X-VX-Signature", "Authorization"}) {
            if (equalsIgnoringCase(name, signing)) {
                order.emplace_back(signing);
            }
        }
    }
    // Authorization is expected last, and only when the request has one.
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> fields{"Content-Type", "X-VX-Timestamp", "X-VX-Nonce", "X-VX-Signature"};
        if (authorization) {
            fields.emplace_back("Authorization");
        }
        return fields;
    }();
    if (order != expected) {
        problems.emplace_back("signing header fields are missing, repeated or out of order");
    }
    return problems;
}

// Phrases for the status line; a status not listed gets "Status", so any code can still be
// scripted.
std::string reasonPhrase(int status) {
    static const std::map<int, std::string> kReasons{
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {409, "Conflict"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
    };
    const auto found = kReasons.find(status);
    return found != kReasons.end() ? found->second : "Status";
}

// Writes the head by hand: scripted headers keep their order, and Content-Type defaults to JSON
// unless one is scripted.
QByteArray responseBytes(const ScriptedAnswer& answer) {
    std::string head =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonPhrase(answer.status) + "\r\n";
    bool hasContentType = false;
    for (const auto& [name, value] : answer.headers) {
        hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
        head += name + ": " + value + "\r\n";
    }
    if (!hasContentType) {
        head += "Content-Type: application/json\r\n";
    }
    // With stallAfterBody the length promises one byte more than is sent: a body "{}" declares 3
    // and sends 2, leaving the client waiting for a byte that never arrives.
    const auto declared = answer.body.size() + (answer.stallAfterBody ? 1 : 0);
    head += "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
    return QByteArray::fromStdString(head + answer.body);
}

}  // namespace

// Returns the first field whose name matches without regard to case; later duplicates are ignored
// here but still count in headerProblems.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const auto found = std::find_if(headers.begin(), headers.end(), [name](const auto& field) {
        return equalsIgnoringCase(field.first, name);
    });
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Headers become an array of [name, value] pairs so their order and duplicates survive in the log.
nlohmann::json RecordedRequest::toJson() const {
    nlohmann::json fields = nlohmann::json::array();
    for (const auto& [name, value] : headers) {
        fields.push_back({name, value});
    }
    return {{"method", method},    {"path", path}, {"query", query},
            {"headers", fields},   {"body", body}, {"signatureValid", signatureValid},
            {"problems", problems}};
}

// Only the status and body are set; every other field keeps its default.
ScriptedAnswer ScriptedAnswer::text(int status, std::string body) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body) {
    return text(status, body.dump());
}

// The body has the form {"error":{"code":code}}.
ScriptedAnswer ScriptedAnswer::error(int status, std::string_view code) {
    return json(status, {{"error", {{"code", code}}}});
}

// Runs the openssl command line to make a self-signed P-256 certificate valid for two days, named
// localhost, with the given subjectAltName. The temporary folder is removed when this returns, so
// the PEM text is read into strings first; a failed run or an unreadable file throws.
TlsIdentity TlsIdentity::make(const std::string& subjectAltNames) {
    QTemporaryDir folder;
    const QString key = folder.filePath("key.pem");
    const QString certificate = folder.filePath("certificate.pem");
    const int status = QProcess::execute(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=localhost", "-addext",
                    QString::fromStdString("subjectAltName=" + subjectAltNames)});
    QFile keyFile(key);
    QFile certificateFile(certificate);
    if (status != 0 || !keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("openssl could not make the test certificate");
    }
    return {certificateFile.readAll().toStdString(), keyFile.readAll().toStdString()};
}

// Made once, on the first call, and shared by every later caller.
const TlsIdentity& TlsIdentity::loopback() {
    static const TlsIdentity identity = make();
    return identity;
}

class FakeAccountService::Listener final : public QAbstractHttpServer {
  public:
    // TLS has to be set up before listen; port 0 lets the system pick a free port, and a 0 return
    // means listening failed.
    explicit Listener(const TlsIdentity* tls) : tls_(tls != nullptr) {
        if (tls != nullptr) {
            sslSetup(QSslCertificate(QByteArray::fromStdString(tls->certificatePem)),
                     QSslKey(QByteArray::fromStdString(tls->privateKeyPem), QSsl::Ec));
        }
        port_ = listen(QHostAddress::LocalHost, 0);
        if (port_ == 0) {
            throw std::runtime_error("the fake account service cannot listen on 127.0.0.1");
        }
    }

    bool tls_;
    quint16 port_ = 0;
    std::vector<PublicKey> trustedKeys_;
    // Exact routes, keyed by method and path.
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    // Prefix routes, keyed by method and path prefix and consulted only when no exact route
    // matches.
    std::map<std::pair<std::string, std::string>, Handler> prefixRoutes_;
    std::vector<RecordedRequest> requests_;

  protected:
    // Every request is recorded before it is routed, so unrouted requests still appear in the log
    // and get a 404 "not_found". A delayed write runs in the socket's context, so it is dropped if
    // the socket is gone first. Returning true tells the base class the request was handled.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        const RecordedRequest& recorded = requests_.emplace_back(record(request));
        const Handler* handler = handlerFor(recorded);
        const ScriptedAnswer answer =
            handler != nullptr ? (*handler)(recorded) : ScriptedAnswer::error(404, "not_found");
        const QByteArray bytes = responseBytes(answer);
        if (answer.delay.count() == 0) {
            socket->write(bytes);
        } else {
            QTimer::singleShot(answer.delay, socket, [socket, bytes] { socket->write(bytes); });
        }
        return true;
    }

    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

  private:
    // An exact match wins. Otherwise the first prefix in map order that starts the path wins: with
    // "/a" and "/ab" both registered, "/ab/c" goes to "/a".
    const Handler* handlerFor(const RecordedRequest& recorded) const {
        if (const auto route = routes_.find({recorded.method, recorded.path}); route != routes_.end()) {
            return &route->second;
        }
        for (const auto& [key, handler] : prefixRoutes_) {
            if (key.first == recorded.method && recorded.path.starts_with(key.second)) {
                return &handler;
            }
        }
        return nullptr;
    }

    // Missing headers become empty strings, and the signature is checked against the keys trusted
    // when the request arrives, so trustKey must come first.
    RecordedRequest record(const QHttpServerRequest& request) const {
        RecordedRequest recorded;
        recorded.method = methodName(request.method());
        recorded.path = request.url().path(QUrl::FullyDecoded).toStdString();
        recorded.query = request.url().query(QUrl::FullyEncoded).toStdString();
        for (const auto& [name, value] : request.headers()) {
            recorded.headers.emplace_back(name.toStdString(), value.toStdString());
        }
        recorded.body = request.body().toStdString();
        recorded.signedText =
            rebuildSignedText(recorded.method, recorded.path, recorded.header("X-VX-Timestamp").value_or(""),
                              recorded.header("X-VX-Nonce").value_or(""), recorded.body);
        recorded.signatureValid = verifySignature(trustedKeys_, recorded.signedText,
                                                  recorded.header("X-VX-Signature").value_or(""));
        recorded.problems = headerProblems(recorded);
        return recorded;
    }
};

// Without a TLS identity the service speaks plain HTTP.
FakeAccountService::FakeAccountService() : listener_(std::make_unique<Listener>(nullptr)) {}

FakeAccountService::FakeAccountService(const TlsIdentity& tls)
    : listener_(std::make_unique<Listener>(&tls)) {}

FakeAccountService::~FakeAccountService() = default;

std::string FakeAccountService::origin() const {
    return (listener_->tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(listener_->port_);
}

std::uint16_t FakeAccountService::port() const {
    return listener_->port_;
}

void FakeAccountService::trustKey(const PublicKey& key) {
    listener_->trustedKeys_.push_back(key);
}

// Registering the same method and path again replaces the earlier handler.
void FakeAccountService::route(std::string method, std::string path, Handler handler) {
    listener_->routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeAccountService::routePrefix(std::string method, std::string prefix, Handler handler) {
    listener_->prefixRoutes_[{std::move(method), std::move(prefix)}] = std::move(handler);
}

// The scripted answer is kept inside the handler and returned unchanged for every matching
// request.
void FakeAccountService::answer(std::string method, std::string path, ScriptedAnswer answer) {
    route(std::move(method), std::move(path),
          [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

const std::vector<RecordedRequest>& FakeAccountService::requests() const {
    return listener_->requests_;
}

// Writes one compact JSON object per line; invalid UTF-8 in a body is replaced rather than
// throwing.
std::string FakeAccountService::requestLog() const {
    std::string log;
    for (const auto& request : listener_->requests_) {
        log += request.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    return log;
}

}  // namespace vexilo::testing
