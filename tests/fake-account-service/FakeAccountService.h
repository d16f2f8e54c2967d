/// \file
/// A loopback stand-in for the account service. It verifies every request's Ed25519 signature against the
/// keys the test trusts, checks the signing header fields, records each request, and answers from a route
/// table of scripted answers (status, body, headers, delay, or a body that never completes).
///
/// Runs on the thread that creates it, inside that thread's Qt event loop (see QtTestApplication.h).
/// Later tests extend it by adding routes (a fixed ScriptedAnswer, or a Handler that computes one from the
/// request) and by reading requests() or requestLog().
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RequestSignature.h"

namespace vexilo::testing {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

/// One request as the service received it.
struct RecordedRequest {
    std::string method;
    /// The decoded URL path, as the service rebuilds the signed text from it.
    std::string path;
    std::string query;
    /// In arrival order, names as sent.
    HeaderFields headers;
    std::string body;
    /// The signed text rebuilt from the request.
    std::string signedText;
    /// One of the trusted keys verifies "X-VX-Signature" over signedText.
    bool signatureValid = false;
    /// Signing header fields that are missing, malformed or out of order; empty for a well-formed request.
    std::vector<std::string> problems;

    /// The first header field of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    /// The log line: method, path, query, headers, body, signatureValid, problems.
    nlohmann::json toJson() const;
};

/// How the service answers one request.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    /// Sent as well; "Content-Type: application/json" is added unless given here.
    HeaderFields headers;
    /// The answer is sent after this long.
    std::chrono::milliseconds delay{0};
    /// Declares one byte more than `body` and keeps the connection open: the body never completes.
    bool stallAfterBody = false;

    /// Any body, sent as is.
    static ScriptedAnswer text(int status, std::string body);
    static ScriptedAnswer json(int status, const nlohmann::json& body);
    /// An error answer in the service's shape: {"error": {"code": code}}.
    static ScriptedAnswer error(int status, std::string_view code);
};

/// A self-signed certificate and its private key (PEM) for a loopback TLS server, valid for 127.0.0.1 and
/// localhost unless other names are asked for; a client trusts the certificate itself as its anchor.
struct TlsIdentity {
    std::string certificatePem;
    std::string privateKeyPem;

    /// A fresh identity, made with the openssl program, for the names of an openssl subjectAltName value.
    /// Throws when that fails.
    static TlsIdentity make(const std::string& subjectAltNames = "IP:127.0.0.1,DNS:localhost");
    /// One identity per test process, made on first use.
    static const TlsIdentity& loopback();
};

class FakeAccountService {
  public:
    using Handler = std::function<ScriptedAnswer(const RecordedRequest&)>;

    /// Listens on 127.0.0.1 at a port the system chooses, over TLS with `tls` when given. Throws when it
    /// cannot listen.
    FakeAccountService();
    explicit FakeAccountService(const TlsIdentity& tls);
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    /// "http://127.0.0.1:<port>" ("https://" over TLS), with no trailing "/".
    std::string origin() const;
    std::uint16_t port() const;

    /// Requests signed with this key's private half verify.
    void trustKey(const PublicKey& key);

    /// Answers requests with this method and exact decoded path. A later route for the same pair replaces
    /// the earlier one. Unrouted requests get 404 {"error": {"code": "not_found"}}.
    void route(std::string method, std::string path, Handler handler);
    void answer(std::string method, std::string path, ScriptedAnswer answer);
    /// Answers requests with this method whose decoded path starts with `prefix` and has no route of its own.
    void routePrefix(std::string method, std::string prefix, Handler handler);

    /// Every request received so far, oldest first.
    const std::vector<RecordedRequest>& requests() const;
    /// The same as JSON lines, one per request.
    std::string requestLog() const;

  private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

}  // namespace vexilo::testing
