/// \file
/// The account client: the process-wide actor (living on the main thread) through which every exchange with
/// the account service passes, signed with a device key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <QCoro/QCoroTask>

#include "account/client/Json.h"
#include "account/client/PlatformError.h"
#include "account/client/PlatformMachine.h"
#include "account/client/SignedRequest.h"
#include "account/client/SigningKey.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/PreferencesStore.h"

class QNetworkAccessManager;

namespace vexilo::account {

/// What the account client reads from its surroundings; tests pass a fake clock and machine.
struct PlatformAccountServices {
    platform::Clock* clock = &platform::SystemClock::shared();
    PlatformMachine* machine = &PlatformMachine::shared();
};

class PlatformAccount final : public QObject {
    Q_OBJECT

public:
    /// The preferences domain shared by the main application and the browser host.
    static constexpr std::string_view domain = "app.vexilo.macos";
    /// The service origin used when the app information names none.
    static constexpr std::string_view kDefaultEndpoint = "http://127.0.0.1:8787";

    using Services = PlatformAccountServices;

    /// The shared preferences of the domain (on Linux one store serves both processes).
    static platform::PreferencesStore preferences();
    /// "VXAccountServiceURL" of the app information exactly as written, else kDefaultEndpoint.
    static std::string endpoint();
    /// The origin as a URL, or "insecure_server" unless it is the root of an https host, or of plain http on a
    /// loopback name ("127.0.0.1", "localhost", "::1", "[::1]").
    static Expected<QUrl, PlatformError> validateEndpoint(std::string_view text);

    /// `endpointOverride` replaces endpoint(). Makes the HTTP session; sends nothing. Main thread.
    explicit PlatformAccount(std::optional<std::string> endpointOverride, Services services = {},
                             QObject* parent = nullptr);
    ~PlatformAccount() override;

private:
    friend class PlatformAccountTestAccess;

    /// Validates the configured origin and records it as the origin of every following request.
    Expected<void, PlatformError> load();

    /// Sends one signed request to the recorded origin and gives the raw body of a 2xx answer.
    /// `key` signs it; `access`, when present, is sent as the bearer token.
    QCoro::Task<Expected<QByteArray, PlatformError>> wire(std::string path, std::optional<JsonObject> body,
                                                          HttpMethod method, RawSigningKey key,
                                                          std::optional<std::string> access);

    std::optional<std::string> endpointOverride_;
    std::string loadedEndpoint_;
    Services services_;
    /// The HTTP session: no cache, no cookies, redirects answered with the 3xx response itself.
    QNetworkAccessManager* http_;
};

}  // namespace vexilo::account
