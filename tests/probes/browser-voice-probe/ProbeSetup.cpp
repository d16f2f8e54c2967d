/*
 * Builds the probe's realtime session from three coroutines that each print one JSON step line,
 * resolves the provider endpoint from the options, and writes output lines. The session's issuer
 * prints the start line and yields credentials built from the options. Those credentials carry a
 * connected hook that prints the connected line and then runs the caller's callback; finish prints
 * the last line.
 */
#include <QSslCertificate>
#include <QUrl>
#include <iostream>
#include <stdexcept>

#include "BrowserVoiceProbe.h"

namespace vexilo::probe {
namespace {

using Issued = Expected<account::ProviderCredentials, account::AccountError>;

// Prints before calling back, so the connected line comes before anything the callback sets off.
QCoro::Task<> reportConnected(const std::function<void()>& afterConnected) {
    printLine({{"connected", true}});
    if (afterConnected) {
        afterConnected();
    }
    co_return;
}

QCoro::Task<Issued> issue(account::ProviderCredentials credentials) {
    printLine({{"realtime", "start"}});
    co_return credentials;
}

QCoro::Task<> finish() {
    printLine({{"realtime", "finish"}});
    co_return;
}

}  // namespace

std::set<std::string> credentialOptions() {
    return {"--endpoint", "--ca", "--workspace", "--region", "--key", "--model"};
}

session::ProviderEndpoint endpointOf(const ProbeOptions& options) {
    const auto endpoint = options.text("--endpoint");
    if (!endpoint) {
        return session::ProviderEndpoint::provider();
    }
    QList<QSslCertificate> authorities;
    // Without --ca the loopback endpoint gets an empty authority list; with it, a file yielding no
    // certificate is an error, not an empty list.
    if (const auto ca = options.text("--ca")) {
        authorities = QSslCertificate::fromPath(QString::fromStdString(*ca));
        if (authorities.isEmpty()) {
            throw std::invalid_argument("--ca holds no certificate");
        }
    }
    return session::ProviderEndpoint::loopback(QUrl(QString::fromStdString(*endpoint)), authorities);
}

browser::BrowserRealtime reportingRealtime(const ProbeOptions& options,
                                           std::function<void()> afterConnected) {
    account::ProviderCredentials credentials;
    // Absent options become empty strings; main requires all four of these.
    credentials.apiKey = options.text("--key").value_or("");
    credentials.workspaceID = options.text("--workspace").value_or("");
    credentials.region = options.text("--region").value_or("");
    credentials.model = options.text("--model").value_or("");
    credentials.connected = [afterConnected = std::move(afterConnected)] {
        return reportConnected(afterConnected);
    };
    return {[credentials] { return issue(credentials); }, finish};
}

void printLine(const nlohmann::json& line) {
    // Invalid UTF-8 is replaced instead of throwing, and endl flushes, so each line reaches a pipe
    // as its step happens.
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

nlohmann::json errorLine(const session::BrowserVoiceError& error) {
    const auto* code = std::get_if<account::PlatformError>(&error);
    return {{"error", session::browserVoiceErrorText(error)},
            {"code", code != nullptr ? nlohmann::json(code->code) : nlohmann::json()}};
}

}  // namespace vexilo::probe
