// The probe's account: the fake account service in-process with its sign-in and team routes, an account
// client and the account state on its origin (started as the program starts it), scripted answers and
// profiles, the request log, sign-in, refresh and sign-out, and the membership web view.
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <iostream>

#include "FakeAccountService.h"
#include "FakeSignInService.h"
#include "FakeTeamService.h"
#include "QtTestApplication.h"
#include "ShellProbe.h"
#include "WaitUntil.h"
#include "WidgetTreeDump.h"
#include "account/client/PlatformAccount.h"
#include "app/account-ui/MembershipWebView.h"
#include "app/account-ui/PlatformAccountState.h"
#include "app/session/NativeAppController.h"
#include "app/shell/conversation/MainConversationView.h"
#include "vexilo/platform/FakeMachineIdSource.h"
#include "vexilo/platform/FakeSecretStore.h"

namespace vexilo::probes {

struct ShellProbe::AccountRig {
    explicit AccountRig(session::NativeAppController& controller) {
        accountui::AccountStateServices services = accountui::AccountStateServices::onAccount(
            account, platform::PreferencesStore::named(platform::kAppPreferencesDomain));
        services.startBridge = []() -> Expected<void, account::BridgeStartError> { return {}; };
        services.stopSession = [&controller] { return controller.stop(); };
        services.resetSessionHistory = [&controller] { controller.resetAccountHistory(); };
        services.showSessionError = [&controller](const std::string& message) {
            controller.setError(message);
        };
        services.endpoint = service.origin();
        services.clock = &platform::SystemClock::shared();
        state = std::make_unique<accountui::PlatformAccountState>(std::move(services));
    }

    vexilo::testing::FakeAccountService service;
    vexilo::testing::FakeSignInService signIn{service};
    vexilo::testing::FakeTeamService team{service, signIn};
    account::PlatformMachine machine{std::make_unique<platform::FakeMachineIdSource>("probe-machine")};
    platform::FakeSecretStore secrets;
    account::PlatformAccount account{
        service.origin(), account::PlatformAccount::Services{.machine = &machine, .secrets = &secrets},
        account::IdentityStorage::Memory};
    std::unique_ptr<accountui::PlatformAccountState> state;
};

namespace {

/// The argument as JSON: inline, or read from the file it names.
nlohmann::json jsonArgument(const QString& argument) {
    std::string text = argument.toStdString();
    if (!argument.startsWith(QLatin1Char('{')) && !argument.startsWith(QLatin1Char('['))) {
        QFile file(argument);
        if (!file.open(QIODevice::ReadOnly)) {
            throw ProbeFailure("cannot read " + text);
        }
        text = file.readAll().toStdString();
    }
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        throw ProbeFailure("not JSON: " + argument.toStdString());
    }
    return json;
}

/// {"method", "path", "status", "headers": {name: value}, "body", "delay" (ms), "html": true}
void addAnswer(vexilo::testing::FakeAccountService& service, const nlohmann::json& entry) {
    if (!entry.is_object() || !entry.contains("method") || !entry.contains("path")) {
        throw ProbeFailure("an answer needs its method and path");
    }
    vexilo::testing::ScriptedAnswer answer;
    answer.status = entry.value("status", 200);
    answer.body = entry.contains("body") && !entry["body"].is_string() ? entry["body"].dump()
                                                                       : entry.value("body", std::string());
    const nlohmann::json headers = entry.value("headers", nlohmann::json::object());
    for (const auto& [name, value] : headers.items()) {
        answer.headers.emplace_back(name, value.get<std::string>());
    }
    if (entry.value("html", false)) {
        answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    }
    answer.delay = std::chrono::milliseconds(entry.value("delay", 0));
    service.answer(entry["method"].get<std::string>(), entry["path"].get<std::string>(), std::move(answer));
}

accountui::MembershipWebView* shownWebView() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (auto* view : window->findChildren<accountui::MembershipWebView*>()) {
            if (view->isVisible()) {
                return view;
            }
        }
    }
    return nullptr;
}

}  // namespace

void ShellProbe::destroy(AccountRig* rig) {
    delete rig;
}

void ShellProbe::makeAccount() {
    account_.reset(new AccountRig(*rig_.controller));
    QObject::connect(account_->state.get(), &accountui::PlatformAccountState::profileChanged, [this] {
        profile_ = account_->state->profile();
        if (conversation_) {
            conversation_->setProfile(profile_);
        }
        profiles_.setProfile(profile_);
    });
}

accountui::PlatformAccountState& ShellProbe::accountState() {
    return *account_->state;
}

/// One JSON line: {"origin": the fake service's origin}.
void ShellProbe::origin(const QString&) {
    std::cout << nlohmann::json{{"origin", account_->service.origin()}}.dump() << std::endl;
}

/// The profile the service answers from now on: a JSON file or inline JSON.
void ShellProbe::accountProfile(const QString& argument) {
    account_->signIn.profile = jsonArgument(argument);
}

/// The team the service answers from now on: a JSON file or inline JSON (the "team" object of its replies).
void ShellProbe::team(const QString& argument) {
    account_->team.team = jsonArgument(argument);
}

/// One answer or an array of them, each replacing the route of its method and path.
void ShellProbe::answers(const QString& argument) {
    const nlohmann::json json = jsonArgument(argument);
    const nlohmann::json list = json.is_array() ? json : nlohmann::json::array({json});
    for (const auto& entry : list) {
        addAnswer(account_->service, entry);
    }
}

/// The requests so far, one JSON line each, to the file named.
void ShellProbe::requestLog(const QString& argument) {
    QFile file(argument);
    if (argument.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw ProbeFailure("cannot write the request log \"" + argument.toStdString() + "\"");
    }
    file.write(QByteArray::fromStdString(account_->service.requestLog()));
}

/// "IDENTIFIER PASSWORD", as the sign-in form sends them.
void ShellProbe::signIn(const QString& argument) {
    const QStringList words = argument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() != 2) {
        throw ProbeFailure("sign-in takes an identifier and a password");
    }
    vexilo::testing::runTask(accountState().login(words[0].toStdString(), words[1].toStdString(), false));
}

void ShellProbe::refresh(const QString&) {
    vexilo::testing::runTask(accountState().refresh());
}

void ShellProbe::signOut(const QString&) {
    vexilo::testing::runTask(accountState().logout());
}

/// Waits until the account state has ended what it was doing (a sign-in, a registration, a password change
/// started by a click), so a refusal that opens no dialog can be dumped.
void ShellProbe::waitAccount(const QString&) {
    if (!vexilo::testing::waitUntil([this] { return !accountState().busy(); })) {
        throw ProbeFailure("the account state stayed busy");
    }
}

/// Waits until a membership web view is shown and has ended its load.
void ShellProbe::waitWeb(const QString&) {
    if (!vexilo::testing::waitUntil([] {
            auto* view = shownWebView();
            return view != nullptr && !view->loading();
        })) {
        throw ProbeFailure("no membership page was shown and loaded");
    }
}

/// Sends the shown membership page to the address (a path is taken on the service's origin), then waits.
void ShellProbe::navigate(const QString& argument) {
    auto* view = shownWebView();
    if (view == nullptr) {
        throw ProbeFailure("no membership page is shown");
    }
    const QUrl address = argument.startsWith(QLatin1Char('/'))
                             ? QUrl(QString::fromStdString(account_->service.origin()) + argument)
                             : QUrl(argument);
    QObject* engineView = webEngineView(*view);
    if (engineView == nullptr) {
        throw ProbeFailure("the membership page is empty");
    }
    const QSignalSpy ended(engineView, SIGNAL(loadFinished(bool)));
    engineView->setProperty("url", address);
    if (!vexilo::testing::waitUntil([&ended] { return !ended.isEmpty(); })) {
        throw ProbeFailure("the page did not end its load");
    }
}

}  // namespace vexilo::probes
