/// \file
/// The speech provider's result storage as the host meets it in tests: a TLS server with a certificate for
/// test host names, reached only through a CONNECT proxy of the test, so URLs keep their names and no port
/// and TLS is checked for real.
#pragma once

#include <QNetworkAccessManager>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser-host/VoiceDownload.h"

namespace vexilo::browserhost::testing {

/// The test's host pattern: "vexilo-voice" [a-z0-9-]+ ".zone-" [a-z0-9-]+ ".storage.test".
VoiceStorageHosts testStorageHosts();
/// A host of the pattern that the certificate names.
inline constexpr const char* kStorageHost = "vexilo-voice-a.zone-1.storage.test";
/// "https://" + the host + `path`.
std::string storageUrl(const std::string& path);

/// One scripted answer: the head (status line and header fields, without the blank line), the body, and
/// whether the connection is closed once they are written (else it stays open, sending nothing more).
struct StoredAnswer {
    std::string head;
    std::string body;
    bool close = true;

    /// A 200 answer with Content-Length.
    static StoredAnswer ok(std::string body);
    /// A 200 answer without a length, ended by closing the connection.
    static StoredAnswer unsized(std::string body);
    /// Any status with an empty body and extra header lines.
    static StoredAnswer status(int code, const std::string& extraHeaders = "");
};

class VoiceStorageServer {
  public:
    using Handler = std::function<StoredAnswer(const std::string& path)>;

    /// Listens on loopback over TLS, behind a CONNECT proxy on loopback; trusts its certificate in this
    /// process only (the default TLS configuration).
    VoiceStorageServer();
    ~VoiceStorageServer();
    VoiceStorageServer(const VoiceStorageServer&) = delete;
    VoiceStorageServer& operator=(const VoiceStorageServer&) = delete;

    void answer(Handler handler);
    /// A manager whose proxy is this server's CONNECT proxy.
    std::shared_ptr<QNetworkAccessManager> session() const;
    /// The request paths received, in order.
    std::vector<std::string> paths() const;
    /// The "host:port" of every CONNECT the proxy received.
    std::vector<std::string> tunnels() const;
    /// The header lines of the last request.
    std::vector<std::string> lastHeaders() const;

  private:
    class Private;
    std::unique_ptr<Private> d_;
};

}  // namespace vexilo::browserhost::testing
