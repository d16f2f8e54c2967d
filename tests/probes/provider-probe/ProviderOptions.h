/// \file
/// What the provider subcommands share: the endpoint and credentials named by their options, the PCM files
/// they read and their pacing.
#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ProbeOptions.h"
#include "account/client/ProviderCredentials.h"
#include "app/session/ProviderEndpoint.h"

namespace vexilo::probe {

/// "--endpoint" (a loopback origin) with "--ca"; without "--endpoint" the provider itself.
session::ProviderEndpoint endpointOf(const ProbeOptions& options);
/// "--key", "--workspace", "--region", "--model", "--expires-at"; with "--renew-key" the n-th renewal
/// answers that key + "-" + n, valid for an hour.
account::ProviderCredentials credentialsOf(const ProbeOptions& options);

/// The file at the option's path; empty without the option. Throws std::invalid_argument when unreadable.
QByteArray pcmFile(const ProbeOptions& options, const std::string& name);

/// "--chunk" (default 3,200 bytes), "--interval-ms" (default 100) and "--linger" (default 1 s).
struct Pacing {
    qsizetype chunk = 3'200;
    std::chrono::milliseconds interval{100};
    std::chrono::seconds linger{1};

    static Pacing of(const ProbeOptions& options);
    /// Hands `pcm` to `offer` in chunks at this pace, on the calling thread.
    void feed(const QByteArray& pcm, const std::function<void(QByteArray)>& offer) const;
};

}  // namespace vexilo::probe
