// The probe's account, updater and session commands.
#include <QStringList>

#include "ShellProbe.h"
#include "WaitUntil.h"
#include "app/session/NativeAppController.h"
#include "app/shell/conversation/MainConversationView.h"

namespace vexilo::probes {

namespace {

/// A signed-in profile with one organisation in which the user has `role` (none for no organisation).
account::PlatformProfile signedIn(const std::string& organisationRole) {
    account::PlatformProfile profile;
    profile.userId = "probe-user";
    profile.phone = "13800000000";
    profile.plan = "ordinary";
    if (!organisationRole.empty()) {
        profile.organizations = std::vector<account::PlatformOrganization>{
            {.organizationId = "probe-organisation", .name = "Probe", .role = organisationRole}};
    }
    return profile;
}

/// "signed-out", "signed-in", "member", "owner", "admin", "must-change-password", or the profile as JSON.
std::optional<account::PlatformProfile> profileNamed(const QString& name) {
    if (name == QStringLiteral("signed-out")) {
        return std::nullopt;
    }
    if (name == QStringLiteral("signed-in")) {
        return signedIn("");
    }
    if (name == QStringLiteral("member") || name == QStringLiteral("owner") ||
        name == QStringLiteral("admin")) {
        return signedIn(name.toStdString());
    }
    if (name == QStringLiteral("must-change-password")) {
        auto profile = signedIn("");
        profile.mustChangePassword = true;
        return profile;
    }
    const auto json = nlohmann::json::parse(name.toStdString(), nullptr, false);
    if (json.is_discarded()) {
        throw ProbeFailure(
            "a profile is signed-out, signed-in, member, owner, admin, must-change-password or JSON");
    }
    auto profile = account::PlatformProfile::fromJson(json);
    if (!profile) {
        throw ProbeFailure("the profile is not valid: " + profile.error());
    }
    return *profile;
}

bool onOrOff(const QString& argument) {
    if (argument != QStringLiteral("on") && argument != QStringLiteral("off")) {
        throw ProbeFailure("expected on or off");
    }
    return argument == QStringLiteral("on");
}

}  // namespace

void ShellProbe::setProfile(const QString& argument) {
    profile_ = profileNamed(argument);
    conversation_->setProfile(profile_);
    profiles_.setProfile(profile_);
}

void ShellProbe::setUpdateOffer(const QString& argument) {
    conversation_->setUpdateOffered(onOrOff(argument));
}

void ShellProbe::beginStart() {
    tasks_.push_back(rig_.controller->start());
}

/// "held": the credentials wait until "release", so the controller stays busy; "completed": runs to its end.
void ShellProbe::start(const QString& argument) {
    if (argument != QStringLiteral("held") && argument != QStringLiteral("completed")) {
        throw ProbeFailure("start is held or completed");
    }
    rig_.credentialsStep.held = argument == QStringLiteral("held");
    beginStart();
    if (!rig_.credentialsStep.held &&
        !vexilo::testing::waitUntil([this] { return tasks_.back().isReady(); })) {
        throw ProbeFailure("the start did not end");
    }
}

void ShellProbe::release(const QString&) {
    rig_.credentialsStep.release();
}

void ShellProbe::stop(const QString&) {
    tasks_.push_back(rig_.controller->stop());
    if (!vexilo::testing::waitUntil([this] { return tasks_.back().isReady(); })) {
        throw ProbeFailure("the stop did not end");
    }
}

/// "local|remote <event JSON>", delivered from a thread of its own as the transport does.
void ShellProbe::providerEvent(const QString& argument) {
    const QString speaker = argument.section(QLatin1Char(' '), 0, 0);
    const auto event =
        nlohmann::json::parse(argument.section(QLatin1Char(' '), 1).toStdString(), nullptr, false);
    if ((speaker != QStringLiteral("local") && speaker != QStringLiteral("remote")) || !event.is_object()) {
        throw ProbeFailure("an event is local or remote, then a JSON object");
    }
    rig_.deliver(speaker.toStdString(), event);
}

/// The text shown as the controller's error; no text clears it.
void ShellProbe::controllerError(const QString& argument) {
    rig_.controller->setError(argument.isEmpty() ? std::nullopt : std::optional(argument.toStdString()));
}

}  // namespace vexilo::probes
