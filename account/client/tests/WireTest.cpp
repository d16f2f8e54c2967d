/*
 * Drives the account's low-level send, reached through PlatformAccountTestAccess::wire, against a
 * local FakeAccountService that records each request and checks its signature with the key the
 * fixture registers. The Wire fixture builds a Qt application, the service, a fake clock, a
 * machine source and a memory-only account, then loads the account before any test runs, because
 * an account that has not been loaded sends nothing. send returns the raw reply bytes or a
 * PlatformError, and failure reduces the result to the error code. The tests cover signing,
 * including a check with the openssl program, the methods, redirects, how error codes are cleaned,
 * the reply size limit, and unreachable or unloaded origins.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>

#include "FakeAccountService.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "account/client/tests/PlatformAccountTestAccess.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeMachineIdSource.h"

using vexilo::account::HttpMethod;
using vexilo::account::PlatformAccount;
using vexilo::account::PlatformAccountTestAccess;
using vexilo::account::PlatformError;
using vexilo::account::PlatformMachine;
using vexilo::account::SigningKey;
using vexilo::common::JsonObject;
using vexilo::testing::FakeAccountService;
using vexilo::testing::RecordedRequest;
using vexilo::testing::ScriptedAnswer;

namespace {

// The digest that ends the signed text of every request sent without a body, as the GET test below
// checks.
constexpr char kEmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Runs the account's load step to completion; wire refuses to send for an account that has not
// been loaded.
vexilo::Expected<void, vexilo::account::AccountError> load(PlatformAccount& account) {
    return vexilo::testing::runTask(PlatformAccountTestAccess::load(account));
}

// Declared as the fixture's first member so the Qt application exists before the service and the
// account are built, since members are constructed in declaration order.
struct QtApplication {
    QtApplication() { vexilo::testing::qtApplication(); }
};

class Wire : public ::testing::Test {
  protected:
    Wire() {
        // The service checks each request's signature against this key and records the result in
        // signatureValid.
        service.trustKey(key.publicKey());
        EXPECT_TRUE(load(account));
    }

    // Signs with the fixture's key and returns the raw reply bytes; access, when given, is sent as
    // the bearer token.
    vexilo::Expected<QByteArray, PlatformError> send(std::string path, std::optional<JsonObject> body,
                                                     HttpMethod method,
                                                     std::optional<std::string> access = std::nullopt) {
        return vexilo::testing::runTask(PlatformAccountTestAccess::wire(
            account, std::move(path), std::move(body), method, key.raw(), access));
    }

    // Turns a result into its error code, or "(succeeded)", so that cases can be compared as plain
    // strings.
    std::string failure(std::string path, HttpMethod method = HttpMethod::Get) {
        const auto result = send(std::move(path), std::nullopt, method);
        return result ? std::string("(succeeded)") : result.error().code;
    }

    QtApplication application;
    FakeAccountService service;
    vexilo::platform::FakeClock clock;
    PlatformMachine machine{std::make_unique<vexilo::platform::FakeMachineIdSource>("machine")};
    SigningKey key = SigningKey::generate();
    // No secret store is given, so memory storage is needed for load to work.
    PlatformAccount account{service.origin(), PlatformAccount::Services{.clock = &clock, .machine = &machine},
                            vexilo::account::IdentityStorage::Memory};
};

// Written in binary mode so the signed text and the signature bytes reach the file unchanged.
void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

TEST_F(Wire, SignedPostVerifiesWithTheOpensslProgram) {
    service.answer("POST", "/v1/auth/login", ScriptedAnswer::json(200, {{"ok", true}}));
    const auto reply = send("/v1/auth/login", JsonObject{{"phone", "13800000000"}, {"device_name", "机器"}},
                            HttpMethod::Post, "token-7");
    ASSERT_TRUE(reply) << reply.error().code;
    EXPECT_EQ(reply->toStdString(), R"({"ok":true})");

    ASSERT_EQ(service.requests().size(), 1u);
    const RecordedRequest& request = service.requests().front();
    EXPECT_TRUE(request.signatureValid) << service.requestLog();
    EXPECT_TRUE(request.problems.empty()) << service.requestLog();
    EXPECT_EQ(request.body, R"({"device_name":"机器","phone":"13800000000"})");
    EXPECT_EQ(request.header("X-VX-Timestamp"), "1700000000")
        << "the timestamp comes from the injected clock";
    EXPECT_EQ(request.header("Authorization"), "Bearer token-7");

    vexilo::testing::TemporaryFolder folder;
    writeFile(folder.path() / "key.pem", vexilo::testing::publicKeyPem(key.publicKey()));
    writeFile(folder.path() / "signed.txt", request.signedText);
    // The signature header is base64 text; openssl needs the raw bytes.
    writeFile(
        folder.path() / "signature.bin",
        QByteArray::fromBase64(QByteArray::fromStdString(*request.header("X-VX-Signature"))).toStdString());
    // One added space must make the same signature fail.
    writeFile(folder.path() / "tampered.txt", request.signedText + " ");
    const auto verify = [&](const char* message) {
        QProcess openssl;
        openssl.setWorkingDirectory(QString::fromStdString(folder.path().string()));
        // -rawin makes openssl verify the message itself rather than a digest of it.
        openssl.start("openssl", {"pkeyutl", "-verify", "-pubin", "-inkey", "key.pem", "-rawin", "-in",
                                  message, "-sigfile", "signature.bin"});
        EXPECT_TRUE(openssl.waitForFinished(30'000));
        // Only a normal exit with code 0 counts as a verified signature.
        return openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    };
    EXPECT_TRUE(verify("signed.txt"));
    EXPECT_FALSE(verify("tampered.txt"));
}

TEST_F(Wire, GetSignsTheEmptyBodyKeepsContentTypeAndDropsTheTrailingSlash) {
    service.answer("GET", "/v1/x", ScriptedAnswer::json(200, nlohmann::json::object()));
    ASSERT_TRUE(send("/v1/x/", std::nullopt, HttpMethod::Get));
    ASSERT_EQ(service.requests().size(), 1u);
    const RecordedRequest& request = service.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/x");
    EXPECT_TRUE(request.body.empty());
    // A missing Content-Length header is treated as 0.
    EXPECT_EQ(request.header("Content-Length").value_or("0"), "0");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // 21 characters is "GET\n" (4) plus "/v1/x\n" (6) plus "1700000000\n" (11): the method, the
    // path without its trailing slash, and the clock's timestamp.
    EXPECT_EQ(request.signedText.substr(0, 21), "GET\n/v1/x\n1700000000\n");
    // The signed text ends with 64 hex characters, the digest of the empty body.
    EXPECT_EQ(request.signedText.substr(request.signedText.size() - 64), kEmptyDigest);
    EXPECT_TRUE(request.signatureValid);
    EXPECT_FALSE(request.header("Authorization"));

    // With only one request recorded, the log parses as a single JSON object.
    const auto logLine = nlohmann::json::parse(service.requestLog());
    EXPECT_EQ(logLine["path"], "/v1/x");
    EXPECT_EQ(logLine["signatureValid"], true);
}

// Each method is sent once without a body and once with one, in that order, which fixes the
// indexes checked below.
TEST_F(Wire, EveryMethodIsSentAndSignedAsPassed) {
    for (const auto& [method, name] :
         {std::pair{HttpMethod::Patch, "PATCH"}, std::pair{HttpMethod::Delete, "DELETE"},
          std::pair{HttpMethod::Post, "POST"}}) {
        service.answer(name, "/v1/account/team", ScriptedAnswer::json(200, nlohmann::json::object()));
        ASSERT_TRUE(send("/v1/account/team", std::nullopt, method)) << name;
        ASSERT_TRUE(send("/v1/account/team", JsonObject{{"k", 1}}, method)) << name;
    }
    ASSERT_EQ(service.requests().size(), 6u);
    for (const auto& request : service.requests()) {
        EXPECT_TRUE(request.signatureValid) << request.toJson();
        EXPECT_TRUE(request.problems.empty()) << request.toJson();
        EXPECT_EQ(request.signedText.substr(0, request.method.size() + 1), request.method + "\n");
    }
    EXPECT_EQ(service.requests()[0].method, "PATCH");
    EXPECT_EQ(service.requests()[1].body, R"({"k":1})");
    EXPECT_EQ(service.requests()[2].method, "DELETE");
}

// A 302 is treated as a failure and the service is never asked for the Location target.
TEST_F(Wire, RedirectsAreNotFollowed) {
    ScriptedAnswer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/v1/elsewhere"}};
    service.answer("GET", "/v1/moved", redirect);
    service.answer("GET", "/v1/elsewhere", ScriptedAnswer::json(200, nlohmann::json::object()));
    EXPECT_EQ(failure("/v1/moved"), "service_unavailable");

    // When the redirect carries an error body, its code is reported instead of
    // service_unavailable.
    redirect.body = R"({"error":{"code":"moved_for_good"}})";
    service.answer("GET", "/v1/moved", redirect);
    EXPECT_EQ(failure("/v1/moved"), "moved_for_good");
    EXPECT_EQ(service.requests().size(), 2u) << "the redirect target is never asked";
}

// Only ASCII letters, digits and underscores survive: "bad-code é!" becomes "badcode", and "配额"
// leaves an empty code. A body without an error object holding a string code gives
// service_unavailable.
TEST_F(Wire, ErrorAnswersCarryTheSanitisedServiceCode) {
    const std::pair<ScriptedAnswer, std::string> cases[] = {
        {ScriptedAnswer::error(401, "session_expired"), "session_expired"},
        {ScriptedAnswer::error(400, "bad-code é!"), "badcode"},
        // A letter with a combining mark is one character that is not ASCII.
        {ScriptedAnswer::error(400, "abc\u0301d"), "abd"},
        {ScriptedAnswer::error(429, "配额"), ""},
        {ScriptedAnswer::error(403, "team_admin_required"), "team_admin_required"},
        {ScriptedAnswer::error(405, "method"), "method"},
        {ScriptedAnswer::error(407, "proxy"), "proxy"},
        {ScriptedAnswer::error(409, "email_exists"), "email_exists"},
        {ScriptedAnswer::error(418, "teapot"), "teapot"},
        {ScriptedAnswer::error(500, "translation_provider_failed"), "translation_provider_failed"},
        {ScriptedAnswer::error(501, "not_implemented"), "not_implemented"},
        {ScriptedAnswer::error(599, "odd"), "odd"},
        {ScriptedAnswer::json(400, {{"error", "text_quota_exhausted"}}), "service_unavailable"},
        {ScriptedAnswer::json(400, {{"error", {{"code", 7}}}}), "service_unavailable"},
        {ScriptedAnswer::json(400, nlohmann::json::array({1})), "service_unavailable"},
        {ScriptedAnswer::text(503, "<html>busy</html>"), "service_unavailable"},
        {ScriptedAnswer::text(500, ""), "service_unavailable"},
        {ScriptedAnswer::text(404, R"({"error":{"code":"team_not_found"}})"), "team_not_found"},
    };
    for (const auto& [answer, code] : cases) {
        service.answer("GET", "/v1/e", answer);
        EXPECT_EQ(failure("/v1/e"), code) << answer.body;
    }
}

// The limit is 2,000,000 bytes: 1,999,999 are accepted and exactly 2,000,000 are invalid_response,
// for error answers as well as successful ones.
TEST_F(Wire, BodiesOfTwoMillionBytesOrMoreAreInvalid) {
    service.answer("GET", "/v1/big", ScriptedAnswer::text(200, std::string(1'999'999, 'x')));
    const auto accepted = send("/v1/big", std::nullopt, HttpMethod::Get);
    ASSERT_TRUE(accepted) << accepted.error().code;
    EXPECT_EQ(accepted->size(), 1'999'999);

    service.answer("GET", "/v1/big", ScriptedAnswer::text(200, std::string(2'000'000, 'x')));
    EXPECT_EQ(failure("/v1/big"), "invalid_response");

    service.answer("GET", "/v1/big", ScriptedAnswer::text(500, std::string(2'000'000, ' ')));
    EXPECT_EQ(failure("/v1/big"), "invalid_response") << "error answers are limited too";
}

TEST_F(Wire, AnOversizedBodyIsRefusedWhileItIsStillArriving) {
    // The body never completes: only reading under the limit, not waiting for the end, can answer this
    // (waiting would end in the transfer timeout, "service_unavailable").
    auto endless = ScriptedAnswer::text(200, std::string(2'000'000, 'x'));
    // The service sends the body and then keeps the connection open without finishing.
    endless.stallAfterBody = true;
    service.answer("GET", "/v1/endless", endless);
    EXPECT_EQ(failure("/v1/endless"), "invalid_response");
}

TEST_F(Wire, AnUnreachableServiceIsUnavailable) {
    std::string closedOrigin;
    {
        // The service is destroyed at the end of this block, so its origin no longer answers.
        FakeAccountService gone;
        closedOrigin = gone.origin();
    }
    PlatformAccount unreachable{closedOrigin, PlatformAccount::Services{.clock = &clock, .machine = &machine},
                                vexilo::account::IdentityStorage::Memory};
    // Loading only checks the origin and succeeds; the failure comes when sending.
    ASSERT_TRUE(load(unreachable));
    const auto result = vexilo::testing::runTask(
        PlatformAccountTestAccess::wire(unreachable, "/v1/x", std::nullopt, HttpMethod::Get, key.raw()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "service_unavailable");
}

TEST_F(Wire, NothingIsSentWithoutAValidRecordedOrigin) {
    // This account is never loaded, so wire refuses with insecure_server before sending anything.
    PlatformAccount notLoaded{service.origin(),
                              PlatformAccount::Services{.clock = &clock, .machine = &machine}};
    const auto result = vexilo::testing::runTask(
        PlatformAccountTestAccess::wire(notLoaded, "/v1/x", std::nullopt, HttpMethod::Get, key.raw()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "insecure_server");

    // An empty origin fails already at load, and neither account reaches the service.
    PlatformAccount empty{std::string(), PlatformAccount::Services{.clock = &clock, .machine = &machine},
                          vexilo::account::IdentityStorage::Memory};
    const auto loaded = load(empty);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().is("insecure_server"));
    EXPECT_TRUE(service.requests().empty());
}
