/// \file
/// What the probe's two subcommands share: their credential options, the realtime session stand-in that
/// reports its steps, and the JSON lines they print.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "ProbeOptions.h"
#include "app/browser/voice/BrowserSpeechTranslation.h"

namespace vexilo::probe {

/// The options every subcommand takes: "--endpoint", "--ca", "--workspace", "--region", "--key", "--model".
std::set<std::string> credentialOptions();

/// "--endpoint" (a loopback origin) trusted through "--ca"; the provider itself without "--endpoint".
/// Throws std::invalid_argument when the authority file holds no certificate.
session::ProviderEndpoint endpointOf(const ProbeOptions& options);

/// A realtime session that hands out the options' credential and prints {"realtime":"start"},
/// {"connected":true} and {"realtime":"finish"} as its steps happen; `afterConnected` runs on the main thread
/// once the provider's connection is open.
browser::BrowserRealtime reportingRealtime(const ProbeOptions& options,
                                           std::function<void()> afterConnected = {});

/// One compact JSON line on standard output.
void printLine(const nlohmann::json& line);

/// {"error": text, "code": the account code or null}.
nlohmann::json errorLine(const session::BrowserVoiceError& error);

QCoro::Task<int> runTranslate(ProbeOptions options);
QCoro::Task<int> runVoice(ProbeOptions options);

}  // namespace vexilo::probe
