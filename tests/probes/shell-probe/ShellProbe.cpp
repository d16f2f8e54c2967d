/*
 * Builds the session controller rig, the fake account and the conversation window, then follows
 * script lines one at a time. `run` splits a line into a command word and its argument, looks the
 * word up in a static table of member pointers, calls that member and then settles the event loop.
 * The constructor wires the conversation window's buttons to probe members, so a click drives the
 * same controller calls as a script command. The destructor releases held session steps, waits for
 * every stored task, and destroys the windows before the account.
 */
#include "ShellProbe.h"

#include <QApplication>

#include "WaitUntil.h"
#include "app/account-ui/AccountViews.h"
#include "app/session/NativeAppController.h"
#include "app/shell/conversation/MainConversationView.h"
#include "app/shell/settings/TranslatorSettingsView.h"
#include "app/widgets/WindowPlatform.h"

namespace vexilo::probes {

ShellProbe::ShellProbe() : pinning_(platform::PreferencesStore::named(platform::kAppPreferencesDomain)) {
    // The controller must exist before `makeAccount` and before anything takes `*rig_.controller`,
    // and `makeAccount` must run before the first `accountState()` call below.
    rig_.make();
    makeAccount();
    const accountui::AccountViewFactories accountViews = accountui::accountViewFactories(accountState());
    shell::ConversationWindowParts parts;
    parts.makeAccountHeader = accountViews.header;
    parts.makeAccountPanel = accountViews.accountArea;
    parts.start = [this] { beginStart(); };
    // The stop task is kept in `tasks_` so the destructor can wait for it to finish.
    parts.stop = [this] { tasks_.push_back(rig_.controller->stop()); };
    parts.exportRecord = [this] { rig_.controller->exportRecord(); };
    parts.openSettings = [this] { openSettings(); };
    conversation_ = std::make_unique<shell::MainConversationView>(
        *rig_.controller, pinning_, widgets::WindowPlatform::desktop(), std::move(parts));
    // The conversation window has a fixed place, x 100 to 520, and the settings window opens at x
    // 540, just to its right.
    conversation_->setGeometry(100, 60, 420, 430);
    conversation_->show();
    // As the program does once its window shows.
    accountState().start();
    // Lets the account state's first queued work run before the first script line.
    settle();
}

ShellProbe::~ShellProbe() {
    // Held steps go on, so no task is left waiting when the controller goes.
    for (auto* step : {&rig_.credentialsStep, &rig_.transport->starting, &rig_.transport->stopping}) {
        step->release();
    }
    // Runs after the releases above, since a task held at one of those steps could not become
    // ready.
    vexilo::testing::waitUntil([this] {
        return std::all_of(tasks_.begin(), tasks_.end(),
                           [](const QCoro::Task<>& task) { return task.isReady(); });
    });
    // Both windows hold views built over `accountState()`, so they must go before `account_`.
    settings_.reset();
    conversation_.reset();
    // The state's refresh loop ends at the next turn of the event loop after the state goes.
    account_.reset();
    settle();
}

// Built once on first use. `std::map` keeps its keys sorted, so `commandNames` lists the words
// alphabetically, not in this table's order.
const std::map<QString, ShellProbe::Command>& ShellProbe::commands() {
    static const std::map<QString, Command> table{
        {QStringLiteral("profile"), &ShellProbe::setProfile},
        {QStringLiteral("offer"), &ShellProbe::setUpdateOffer},
        {QStringLiteral("start"), &ShellProbe::start},
        {QStringLiteral("release"), &ShellProbe::release},
        {QStringLiteral("stop"), &ShellProbe::stop},
        {QStringLiteral("event"), &ShellProbe::providerEvent},
        {QStringLiteral("error"), &ShellProbe::controllerError},
        {QStringLiteral("settings"), &ShellProbe::settings},
        {QStringLiteral("window"), &ShellProbe::selectWindow},
        {QStringLiteral("place"), &ShellProbe::place},
        {QStringLiteral("resize"), &ShellProbe::resize},
        {QStringLiteral("scroll"), &ShellProbe::scroll},
        {QStringLiteral("click"), &ShellProbe::click},
        {QStringLiteral("choose"), &ShellProbe::choose},
        {QStringLiteral("type"), &ShellProbe::typeText},
        {QStringLiteral("key"), &ShellProbe::pressKey},
        {QStringLiteral("wait-dialog"), &ShellProbe::waitDialog},
        {QStringLiteral("dump"), &ShellProbe::dump},
        {QStringLiteral("png"), &ShellProbe::picture},
        {QStringLiteral("menu"), &ShellProbe::trayMenu},
        {QStringLiteral("origin"), &ShellProbe::origin},
        {QStringLiteral("account-profile"), &ShellProbe::accountProfile},
        {QStringLiteral("answers"), &ShellProbe::answers},
        {QStringLiteral("request-log"), &ShellProbe::requestLog},
        {QStringLiteral("sign-in"), &ShellProbe::signIn},
        {QStringLiteral("refresh"), &ShellProbe::refresh},
        {QStringLiteral("sign-out"), &ShellProbe::signOut},
        {QStringLiteral("wait-account"), &ShellProbe::waitAccount},
        {QStringLiteral("wait-web"), &ShellProbe::waitWeb},
        {QStringLiteral("navigate"), &ShellProbe::navigate},
        {QStringLiteral("team"), &ShellProbe::team},
        {QStringLiteral("wait-team"), &ShellProbe::waitTeam},
        {QStringLiteral("manage"), &ShellProbe::manage},
        {QStringLiteral("menu-item"), &ShellProbe::menuItem},
    };
    return table;
}

QStringList ShellProbe::commandNames() {
    QStringList names;
    for (const auto& [name, command] : commands()) {
        names.push_back(name);
    }
    return names;
}

/// The command word, then the argument from its first character that is not a space to the end of the line:
/// trailing spaces are part of it (of typed text, for one).
void ShellProbe::run(const QString& line) {
    // Returns `from` itself when that character is not a space, and `text.size()` when only spaces
    // remain.
    const auto firstNonSpace = [](const QString& text, qsizetype from) {
        while (from < text.size() && text.at(from).isSpace()) {
            ++from;
        }
        return from;
    };
    const qsizetype begin = firstNonSpace(line, 0);
    // Only a literal space ends the word. For "  type Name=ab  ", `begin` is 2 and `space` is 6,
    // so the word is "type" and the argument is "Name=ab  ". A line with no space after the word
    // gives an empty argument.
    const qsizetype space = line.indexOf(QLatin1Char(' '), begin);
    // `trimmed` removes a trailing tab or newline from a line that has only a word. An empty line
    // gives an empty word, which fails as an unknown command.
    const QString word = line.mid(begin, space < 0 ? -1 : space - begin).trimmed();
    const QString argument = space < 0 ? QString() : line.mid(firstNonSpace(line, space));
    const auto found = commands().find(word);
    if (found == commands().end()) {
        throw ProbeFailure("unknown command \"" + word.toStdString() + "\"");
    }
    (this->*found->second)(argument);
    // Each command's effects are fully applied before the next line runs or is dumped.
    settle();
}

void ShellProbe::settle() {
    // A fixed ten rounds, so chains of queued calls up to that depth run. Each round also delivers
    // pending `deleteLater` deletions, which `processEvents` on its own leaves pending.
    for (int round = 0; round < 10; ++round) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace vexilo::probes
