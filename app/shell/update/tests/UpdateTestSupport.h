/// \file
/// The update tests' world: a loopback HTTPS service that serves a feed signed with a key made for the
/// test, and an updater wired to a fake clock, a fixed system version, the recording installer and
/// relauncher and a temporary folder of its own.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTimer>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FakeAccountService.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "account/client/SigningKey.h"
#include "app/shell/update/AppUpdate.h"
#include "app/shell/update/InstallerCommand.h"
#include "app/shell/update/RecordingUpdateSystem.h"
#include "app/shell/update/UpdateValidation.h"
#include "common/Digest.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeOperatingSystemVersion.h"

namespace vexilo::shell::testing {

using vexilo::testing::FakeAccountService;
using vexilo::testing::ScriptedAnswer;
using vexilo::testing::TlsIdentity;

inline const std::string kFeedPath = "/updates/linux/latest.json";
inline const std::string kPackagePath = "/downloads/update.deb";

inline const QString kUnavailableText = QStringLiteral("暂时无法检查更新，请稍后重试。");
inline const QString kInvalidPackageText = QStringLiteral("更新包校验失败，请重试。");
inline const QString kDecodingText = QStringLiteral("未能读取数据，因为它的格式不正确。");
inline const QString kUpToDateText = QStringLiteral("当前已是最新版本");
inline const QString kFoundText = QStringLiteral("发现新版本 2.0（45）");

using vexilo::testing::waitUntil;

inline std::string base64(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

inline QList<QSslCertificate> loopbackAnchors() {
    return QSslCertificate::fromData(QByteArray::fromStdString(TlsIdentity::loopback().certificatePem));
}

/// A release record as the feed carries it; tests change members before signing.
inline nlohmann::json releaseJson(std::string version, std::int64_t build,
                                  const std::string& url = "https://downloads.example/v.deb") {
    return {{"variant", "full"},
            {"architecture", "x86_64"},
            {"version", std::move(version)},
            {"build", build},
            {"minimumOS", 12},
            {"url", url},
            {"sha256", std::string(64, '0')},
            {"size", 1},
            {"notes", "fixes"}};
}

class FeedSigner {
  public:
    account::SigningKey key = account::SigningKey::generate();

    QString publicKey() const {
        const auto raw = key.publicKey();
        return QString::fromStdString(
            base64(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())));
    }
    /// The envelope over exactly these payload bytes.
    std::string envelope(const std::string& payload) const {
        const auto signature = key.sign(payload);
        return nlohmann::json{
            {"payload", base64(payload)},
            {"signature",
             base64(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()))}}
            .dump();
    }
    std::string feed(const std::vector<nlohmann::json>& releases) const {
        return envelope(nlohmann::json(releases).dump());
    }
};

/// One updater against one loopback HTTPS service.
class UpdateWorld {
    /// First, so the servers below have the application (and its event loop) they need.
    struct Application {
        Application() { vexilo::testing::qtApplication(); }
    } application_;

  public:
    FakeAccountService service{TlsIdentity::loopback()};
    FeedSigner signer;
    platform::FakeClock clock;
    platform::FakeOperatingSystemVersion operatingSystem{12};
    RecordingInstallerProcess installer;
    RecordingRelauncher relauncher;
    vexilo::testing::TemporaryFolder temporary;

    AppUpdateSettings settings() const {
        AppUpdateSettings settings;
        settings.configuredOrigin = QString::fromStdString(service.origin());
        settings.publicKey = signer.publicKey();
        settings.build = 44;
        settings.architecture = QStringLiteral("x86_64");
        settings.trustAnchors = loopbackAnchors();
        settings.temporaryFolder = QString::fromStdString(temporary.path().string());
        return settings;
    }
    std::unique_ptr<AppUpdate> updater(AppUpdateSettings settings) {
        return std::make_unique<AppUpdate>(std::move(settings),
                                           AppUpdateServices{clock, operatingSystem, installer, relauncher});
    }
    std::unique_ptr<AppUpdate> updater() { return updater(settings()); }

    void serveFeed(const std::vector<nlohmann::json>& releases) { serveFeedBody(signer.feed(releases)); }
    void serveFeedBody(std::string body) {
        service.answer("GET", kFeedPath, ScriptedAnswer::text(200, std::move(body)));
    }
    std::size_t requestsFor(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : service.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    /// Serves `bytes` as the package and returns a release that names it with its true size and digest.
    nlohmann::json servePackage(const std::string& bytes, std::string version = "2.0",
                                std::int64_t build = 45) {
        ScriptedAnswer answer = ScriptedAnswer::text(200, bytes);
        answer.headers = {{"Content-Type", "application/octet-stream"}};
        service.answer("GET", kPackagePath, std::move(answer));
        auto release = releaseJson(std::move(version), build, service.origin() + kPackagePath);
        release["sha256"] = common::sha256Hex(bytes);
        release["size"] = static_cast<std::int64_t>(bytes.size());
        return release;
    }

    /// The package path in an installer command (the word after cp).
    static QString packageIn(const QString& command) {
        return QRegularExpression("/bin/cp '([^']*)'").match(command).captured(1);
    }

    /// The folders an installation left in the temporary folder.
    std::vector<std::string> workFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

}  // namespace vexilo::shell::testing
