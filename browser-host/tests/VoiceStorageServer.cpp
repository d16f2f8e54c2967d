/// \file
/// The TLS storage server and its CONNECT proxy, both on the test's event loop.
#include "VoiceStorageServer.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>

#include "FakeAccountService.h"

namespace vexilo::browserhost::testing {
namespace {

// This is the blank line that ends an HTTP head. Both servers search for it, and the 4 added to
// its index in the code below is its length.
constexpr const char* kHeadEnd = "\r\n\r\n";

/// The certificate's names, made once per test process.
const vexilo::testing::TlsIdentity& storageIdentity() {
    // The function-local static makes the certificate and key only once, so every server in the
    // process serves the same certificate. That is what lets the CA check in Private find it
    // already trusted.
    static const auto identity = vexilo::testing::TlsIdentity::make(std::string("DNS:") + kStorageHost);
    return identity;
}

// Only 200 and 302 get their standard reason phrases. Any other code still carries its own number
// in the status line, followed by "Status".
std::string reason(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        default:
            return "Status";
    }
}

}  // namespace

VoiceStorageHosts testStorageHosts() {
    // These three parts match the host pattern in the header, and kStorageHost is one host that
    // fits them.
    return {"vexilo-voice", "zone-", "storage.test"};
}

std::string storageUrl(const std::string& path) {
    return std::string("https://") + kStorageHost + path;
}

// The head ends without the blank line because serveStorage appends kHeadEnd itself. The length
// comes from body.size(), so the announced length always equals what is sent.
StoredAnswer StoredAnswer::ok(std::string body) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + std::to_string(body.size()),
            std::move(body), true};
}

// With no Content-Length, the client can only find the end of the body when the connection closes,
// and close is true here.
StoredAnswer StoredAnswer::unsized(std::string body) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nConnection: close", std::move(body), true};
}

// extraHeaders is appended right after "Content-Length: 0", so it must begin with "\r\n", as the
// 302 Location case does.
StoredAnswer StoredAnswer::status(int code, const std::string& extraHeaders) {
    return {"HTTP/1.1 " + std::to_string(code) + " " + reason(code) + "\r\nContent-Length: 0" + extraHeaders,
            "", true};
}

class VoiceStorageServer::Private {
  public:
    // The server side presents the shared certificate and asks clients for none.
    Private() {
        const auto& identity = storageIdentity();
        const QSslCertificate certificate(QByteArray::fromStdString(identity.certificatePem));
        QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
        serving.setLocalCertificate(certificate);
        serving.setPrivateKey(QSslKey(QByteArray::fromStdString(identity.privateKeyPem), QSsl::Ec));
        serving.setPeerVerifyMode(QSslSocket::VerifyNone);
        storage.setSslConfiguration(serving);

        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        // The certificate is added to the process-wide default configuration, which Qt clients in
        // this process use, so their TLS checks against kStorageHost succeed. The contains check
        // keeps a second server from adding it twice.
        if (!trusting.caCertificates().contains(certificate)) {
            trusting.addCaCertificate(certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        // Both servers listen on any free loopback port. The proxy later reads
        // storage.serverPort() to reach the storage server, and session() reads proxy.serverPort()
        // to reach the proxy.
        if (!storage.listen(QHostAddress::LocalHost) || !proxy.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("the storage server cannot listen on loopback");
        }
        // The loop drains every connection already queued, because one signal can stand for
        // several.
        QObject::connect(&storage, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = storage.nextPendingConnection()) {
                serveStorage(socket);
            }
        });
        QObject::connect(&proxy, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = proxy.nextPendingConnection()) {
                serveTunnel(socket);
            }
        });
    }

    // Each connection keeps its own byte buffer across readyRead calls, because a request head may
    // arrive in pieces.
    void serveStorage(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        // Deletion is tied to disconnection, which comes either from the client or from
        // disconnectFromHost once a closing answer is written.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            const qsizetype end = received->indexOf(kHeadEnd);
            // Until the blank line arrives, the bytes are only kept. The request body, if any, is
            // never read as a body.
            if (end < 0) {
                return;
            }
            const QList<QByteArray> lines = received->left(end).split('\n');
            // Only the head and its blank line are removed, so any bytes after them stay in the
            // buffer for a later readyRead.
            received->remove(0, end + 4);
            const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
            // The path is the second word of the request line, query string included. For example,
            // "GET /piece-1.wav?Signature=x HTTP/1.1" gives "/piece-1.wav?Signature=x". A request
            // line with no second word gives an empty path.
            const std::string path = requestLine.size() > 1 ? requestLine[1].toStdString() : std::string();
            paths.push_back(path);
            // The header list is cleared on each request, so it always holds the last request's
            // header lines and never a mix.
            headers.clear();
            for (qsizetype index = 1; index < lines.size(); ++index) {
                headers.push_back(lines[index].trimmed().toStdString());
            }
            // With no handler installed, every path gets a 404 with an empty body.
            const StoredAnswer answer = handler ? handler(path) : StoredAnswer::status(404);
            socket->write(QByteArray::fromStdString(answer.head + kHeadEnd));
            socket->write(QByteArray::fromStdString(answer.body));
            // When close is false, the connection stays open after the head and body, so a client
            // waiting for an announced body hears nothing more.
            if (answer.close) {
                socket->disconnectFromHost();
            }
        });
    }

    // upstream is parented to client, so Qt deletes it along with the client. The two sockets
    // close each other on disconnect.
    void serveTunnel(QTcpSocket* client) {
        auto head = std::make_shared<QByteArray>();
        auto* upstream = new QTcpSocket(client);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::disconnected, upstream,
                         [upstream] { upstream->disconnectFromHost(); });
        QObject::connect(upstream, &QTcpSocket::disconnected, client,
                         [client] { client->disconnectFromHost(); });
        QObject::connect(upstream, &QTcpSocket::readyRead, client,
                         [client, upstream] { client->write(upstream->readAll()); });
        // The 200 reply is written only once the storage server is reached. Any bytes that came
        // after the CONNECT head in the same read (such as the start of the TLS handshake) are
        // then forwarded before live relaying begins.
        QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, head] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            upstream->write(*head);
            head->clear();
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, head] {
            // Once the tunnel is up, client bytes are passed through unchanged.
            if (upstream->state() == QAbstractSocket::ConnectedState) {
                upstream->write(client->readAll());
                return;
            }
            *head += client->readAll();
            const qsizetype end = head->indexOf(kHeadEnd);
            // Nothing happens until the CONNECT head is complete. The state check also stops a
            // second connect while the first is still in progress.
            if (end < 0 || upstream->state() != QAbstractSocket::UnconnectedState) {
                return;
            }
            // The target is the second word of the first line, for example
            // "vexilo-voice-a.zone-1.storage.test:443". It is only recorded: every tunnel goes to
            // the local storage port, whatever host it names.
            const QList<QByteArray> requestLine = head->left(head->indexOf("\r\n")).split(' ');
            tunnels.push_back(requestLine.size() > 1 ? requestLine[1].toStdString() : std::string());
            head->remove(0, end + 4);
            upstream->connectToHost(QHostAddress::LocalHost, storage.serverPort());
        });
    }

    QSslServer storage;
    QTcpServer proxy;
    // The handler is read on each request, so answer() can replace it between requests.
    Handler handler;
    std::vector<std::string> paths;
    std::vector<std::string> tunnels;
    std::vector<std::string> headers;
};

VoiceStorageServer::VoiceStorageServer() : d_(std::make_unique<Private>()) {}
VoiceStorageServer::~VoiceStorageServer() = default;

void VoiceStorageServer::answer(Handler handler) {
    d_->handler = std::move(handler);
}

std::shared_ptr<QNetworkAccessManager> VoiceStorageServer::session() const {
    auto session = std::make_shared<QNetworkAccessManager>();
    // With an HTTP proxy, QNetworkAccessManager reaches https URLs through CONNECT. URLs therefore
    // keep their host name and default port, and the proxy sends them to the storage port.
    session->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", d_->proxy.serverPort()));
    return session;
}

// These accessors return copies, so later requests do not change a list the test already holds.
std::vector<std::string> VoiceStorageServer::paths() const {
    return d_->paths;
}

std::vector<std::string> VoiceStorageServer::tunnels() const {
    return d_->tunnels;
}

std::vector<std::string> VoiceStorageServer::lastHeaders() const {
    return d_->headers;
}

}  // namespace vexilo::browserhost::testing
