/// \file
/// The sidebar model driven step by step: ticks with a context made as the overlay makes it, time, preference
/// writes by another writer, the account scope, menus, the quota flag, stop, reset and dumps of its state.
#include "SimCommand.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <iostream>
#include <map>
#include <stdexcept>

#include "SidebarDesktop.h"
#include "ViewportCommand.h"
#include "WaitUntil.h"
#include "WhatsAppHistorySidebarTestAccess.h"
#include "WidgetApplication.h"
#include "app/whatsapp/history/WhatsAppHistoryMenuView.h"
#include "app/whatsapp/history/WhatsAppHistorySettingsView.h"
#include "app/whatsapp/overlay/OverlayStatusFile.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "platform/desktop/FakeAccessibilityTree.h"
#include "platform/desktop/FakeDesktop.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::probe {
namespace {

using namespace std::chrono_literals;
using namespace vexilo::whatsapp;
using nlohmann::json;

/// Longer than the bridge's own time limit, so that a stuck host shows as the bridge's failure first.
constexpr std::chrono::milliseconds kSettleLimit{120'000};

using platform::desktop::ScreenRect;

// Unlike the viewport command's rectOf, this does not check the element types; a non-number
// element makes get<double> throw nlohmann's type_error rather than std::runtime_error.
ScreenRect scriptedRect(const json& value) {
    if (!value.is_array() || value.size() != 4) {
        throw std::runtime_error("a rectangle is [x, y, width, height]: " + value.dump());
    }
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

/// The desktop the sidebar sees: unless the script says otherwise, for the ticked process, WhatsApp's window
/// 77 in front and alone on screen, also in its accessibility tree.
struct SimDesktop : whatsapp::testing::ScriptedHistoryDesktop {
    using ScriptedHistoryDesktop::ScriptedHistoryDesktop;

    // Set once a "windows" step has run; from then on window() stops relisting WhatsApp as the
    // only window on each tick.
    bool windowsScripted = false;
    // Set by a "frontmost" step; from then on window() stops bringing the ticked process to the
    // front.
    bool frontmostScripted = false;
    // Tree id of each process's window element; filled on first use by window() or replaced by a
    // "tree" step.
    std::map<pid_t, platform::desktop::FakeAccessibilityTree::Id> windowOf;

    /// WhatsApp's window element of the process, made on first use.
    platform::desktop::AccessibleElement window(pid_t pid) {
        // try_emplace with a placeholder id creates the entry only once, so a process gets one
        // WhatsApp window however many ticks name it.
        auto [entry, made] = windowOf.try_emplace(pid, 0);
        if (made)
            entry->second = addWhatsApp(pid).second;
        // Runs on every call, so until the script takes over, each tick restores the default
        // desktop of this process alone and in front.
        if (!windowsScripted)
            listWhatsAppAlone(pid);
        if (!frontmostScripted)
            bringWhatsAppToFront(pid);
        return tree.element(entry->second);
    }

    void scriptWindows(const json& list) {
        windowsScripted = true;
        // Null removes the scripted list entirely, while an empty array scripts a list with no
        // windows; these are two different desktops.
        if (list.is_null()) {
            windows.windows.reset();
            return;
        }
        std::vector<platform::desktop::WindowInfo> scripted;
        for (const auto& entry : list) {
            // A missing id, pid or bounds makes at() throw; alpha defaults to fully opaque and
            // layer to 0, and the owner name is always left empty.
            scripted.push_back({.id = entry.at("id").get<std::uint32_t>(),
                                .pid = entry.at("pid").get<pid_t>(),
                                .ownerName = "",
                                .bounds = scriptedRect(entry.at("bounds")),
                                .alpha = entry.value("alpha", 1.0),
                                .layer = entry.value("layer", 0)});
        }
        windows.windows = std::move(scripted);
    }

    /// The process's window element is `window` (as the viewport command reads trees) from now on.
    void scriptTree(const json& window, pid_t pid) {
        try {
            // buildWindow adds a new application and window each time. The map now points at the
            // new window, so later ticks read it; the old one stays in the tree unreferenced.
            windowOf[pid] = buildWindow(tree, window, pid);
        } catch (const std::invalid_argument& error) {
            // Turned into std::runtime_error so that a bad tree fails the script with the same
            // error type as every other bad step.
            throw std::runtime_error(error.what());
        }
    }

    void scriptScreens(const json& list) {
        // Each "screens" step replaces every screen; an empty list leaves none.
        screens.clear();
        for (const auto& entry : list) {
            screens.push_back({scriptedRect(entry.at("frame")), scriptedRect(entry.at("visible"))});
        }
    }
};

WhatsAppContext contextOf(const json& tick, SimDesktop& desktop) {
    const auto header = tick.value("header", std::string());
    // A tick without "pid" uses process 0, which still gets a WhatsApp window of its own through
    // window().
    const pid_t pid = tick.value("pid", 0);
    return WhatsAppContext{.pid = pid,
                           .window = desktop.window(pid),

                           .editor = platform::desktop::AccessibleElement("editor", nullptr, 100ms),
                           .send = std::nullopt,
                           .microphone = std::nullopt,
                           .chat = WhatsAppAccess::chatKeyOf(header),
                           .buttonFrame = std::nullopt,
                           .microphoneFrame = std::nullopt,
                           .headerLabel = header,
                           .headerCandidates = tick.value("candidates", std::vector<std::string>{})};
}

// Rows are listed in the order turns() returns them; each keeps its id, speaker, both texts and
// start time.
json rowsOf(const WhatsAppHistorySidebar& sidebar) {
    json rows = json::array();
    for (const auto& turn : sidebar.turns()) {
        rows.push_back({{"id", turn.id},
                        {"speaker", turn.speaker},
                        {"original", turn.original},
                        {"translation", turn.translation},
                        {"startedMilliseconds", turn.startedMilliseconds}});
    }
    return rows;
}

/// Runs the main loop until no request is in flight and both the job queue and the storage queue are idle.
void settle(WhatsAppHistorySidebarTestAccess& access) {
    const bool settled = vexilo::testing::waitUntil(
        [&] {
            // Draining the queues inside the predicate lets storage work finish on each poll, so
            // its completions can count toward the in-flight and job checks.
            access.waitForQueues();
            return access.requestsInFlight() == 0 && access.active().empty() && access.queued().empty();
        },
        kSettleLimit);
    if (!settled) {
        throw std::runtime_error("the jobs did not settle");
    }
    // One more drain after the condition holds, so the next step starts with both queues drained.
    access.waitForQueues();
}

/// The shown widgets of `view`, in creation order: kind, text (a picker's current choice), enabled and, for
/// checkable ones, checked.
json widgetsOf(const QWidget& view) {
    json widgets = json::array();
    for (const auto* widget : view.findChildren<QWidget*>()) {
        // isVisibleTo checks visibility relative to the view, so widgets count as shown even
        // though the view itself is never put on screen.
        if (!widget->isVisibleTo(&view)) {
            continue;
        }
        json entry{{"kind", widget->metaObject()->className()}, {"enabled", widget->isEnabled()}};
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            // Icon-only buttons have no text, so their tooltip stands in; other widget kinds get
            // only kind and enabled.
            entry["text"] =
                button->text().isEmpty() ? button->toolTip().toStdString() : button->text().toStdString();
            if (button->isCheckable()) {
                entry["checked"] = button->isChecked();
            }
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            entry["text"] = label->text().toStdString();
        } else if (const auto* picker = qobject_cast<const QComboBox*>(widget)) {
            entry["text"] = picker->currentText().toStdString();
        }
        widgets.push_back(std::move(entry));
    }
    return widgets;
}

json viewDump(const std::string& view, WhatsAppHistorySidebar& sidebar,
              WhatsAppHistorySidebarTestAccess& access) {
    if (view == "panel") {
        // The panel exists only once the sidebar has made it; until then the dump is null.
        return access.panel() != nullptr ? widgetsOf(*access.panel()) : json(nullptr);
    }
    if (view == "settings") {
        // A fresh settings view is built for each dump, so it reflects the sidebar's state at this
        // step.
        const WhatsAppHistorySettingsView settings(sidebar, OverlayController::languages());
        return widgetsOf(settings);
    }
    if (view == "menu") {
        QMenu menu;
        json entries = json::array();
        // The actions are inserted into a throwaway menu that is destroyed after the loop; only
        // their text and states are recorded.
        for (const auto* entry : WhatsAppHistoryMenuView(sidebar).insert(menu, nullptr)) {
            entries.push_back({{"kind", "QAction"},
                               {"text", entry->text().toStdString()},
                               {"enabled", entry->isEnabled()},
                               {"checked", entry->isChecked()}});
        }
        return entries;
    }
    // Any other name fails the script instead of giving an empty dump.
    throw std::runtime_error(R"(dumpView is "panel", "settings" or "menu")");
}

json dumpOf(WhatsAppHistorySidebar& sidebar, WhatsAppHistorySidebarTestAccess& access) {
    json sessions = json::array();
    for (const auto& session : sidebar.sessions()) {
        sessions.push_back(session.id());
    }
    const auto& anchor = sidebar.scrollAnchor();
    // Optional parts (selected session, scroll anchor, panel frame, context key) are null when
    // absent, so every dump has the same keys.
    return {
        {"sessions", sessions},
        {"selected", sidebar.selected() ? json(sidebar.selected()->id()) : json(nullptr)},
        {"turns", sidebar.turns().size()},
        {"rows", rowsOf(sidebar)},
        {"status", sidebar.status()},
        {"working", sidebar.working()},
        {"reading", sidebar.reading()},
        {"count", sidebar.count()},
        {"cachedCount", sidebar.cachedCount()},
        {"revision", sidebar.revision()},
        {"scrollAnchor",
         anchor ? json{{"id", anchor->id}, {"screenY", anchor->screenY}, {"revision", anchor->revision}}
                : json(nullptr)},
        {"scrollStatus", sidebar.scrollStatus()},
        {"visible", sidebar.visible()},
        {"visibilityReason", sidebar.visibilityReason()},
        {"panelFrame", access.panel() != nullptr ? json(OverlayStatusFile::rectText(access.panel()->frame()))
                                                 : json(nullptr)},
        {"eligible", access.eligible()},
        {"contextKey", access.contextKey() ? json(*access.contextKey()) : json(nullptr)},
        {"readGeneration", access.readGeneration()},
        {"pageSize", access.pageSize()},
        {"cacheFile", access.cacheFile().string()},
        {"preferences",
         {{"historySidebarEnabled", sidebar.enabled()},
          {"historyAutoTranslate", sidebar.automatic()},
          {"historyNativeLanguage", sidebar.nativeLanguage()},
          {"historyFollowScroll", sidebar.followScroll()},
          {"historyTranslateIncomingVoice", sidebar.voiceAutomatic()},
          {"historyShowOriginal", sidebar.showOriginal()}}}};
}

}  // namespace

json runSidebarScript(const std::filesystem::path& database, const std::optional<std::filesystem::path>& host,
                      const json& script, const std::optional<std::filesystem::path>& statusFile) {
    if (!script.is_array()) {
        throw std::runtime_error("the script is not a JSON array");
    }
    vexilo::testing::widgetApplication();
    platform::FakeClock clock;
    // The model reads this shared preference suite; a "write" step opens a second instance, so
    // changes reach the model from outside.
    const auto suite = WhatsAppDesktopPreferences::shared();
    bool menusOpen = false;
    SimDesktop desktop(clock);
    desktop.statusFile = statusFile;
    WhatsAppHistorySidebar sidebar(suite,
                                   std::make_shared<WhatsAppHistoryStore>(
                                       database, WhatsAppHistoryStore::defaultCacheFile(), nullptr, clock),
                                   host ? std::make_unique<OverlayTranslationBridge>(
                                              *host, OverlayTranslationBridge::kDefaultTimeoutSeconds, clock)
                                        : nullptr,
                                   clock, desktop.desktop());
    // The model asks this lambda each time it checks, so a "menus" step takes effect at the next
    // check without any other call.
    sidebar.setMenusAreTracking([&menusOpen] { return menusOpen; });
    sidebar.setOnCapture([](const std::vector<common::JsonObject>& records, const std::string& scope) {
        // The replace error handler writes invalid UTF-8 in captured text as replacement
        // characters instead of throwing, and std::endl flushes each line as it is captured.
        std::cout << json{{"capture", records}, {"scope", scope}}.dump(-1, ' ', false,
                                                                       json::error_handler_t::replace)
                  << std::endl;
    });
    // Gives the script the model's internal queues, panel and follow timer, which the model's own
    // interface does not expose.
    WhatsAppHistorySidebarTestAccess access(sidebar);

    json dumps = json::array();
    // Keys are tested in the order below and the first match wins, so a step with both "tick" and
    // "dump" only ticks, and "dumpView" is taken before "dump".
    for (const auto& step : script) {
        if (!step.is_object()) {
            throw std::runtime_error("a step is not a JSON object: " + step.dump());
        }
        if (step.contains("tick")) {
            const auto& tick = step["tick"];
            // A non-object tick, such as null, syncs with no chat in front, just as when WhatsApp
            // is not frontmost.
            const auto chat = tick.is_object() ? std::optional(contextOf(tick, desktop)) : std::nullopt;
            // Omitting "feature" syncs with the feature on; the one flag is passed for both
            // feature arguments.
            const bool feature = step.value("feature", true);
            sidebar.sync(chat, feature, feature);
        } else if (step.contains("advance")) {
            clock.advance(std::chrono::milliseconds(step["advance"].get<std::int64_t>()));
        } else if (step.contains("write")) {
            // Another writer: its own store on the same file.
            auto other = WhatsAppDesktopPreferences::shared();
            if (!other.set(step["write"].get<std::string>(), step.value("value", json()))) {
                throw std::runtime_error("the preference could not be written");
            }
        } else if (step.contains("scope")) {
            auto preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain);
            // The raw JSON value is stored as given, so a script can write a string, null or any
            // other type.
            if (!preferences.set("platformAccountScope", step["scope"])) {
                throw std::runtime_error("the account scope could not be written");
            }
        } else if (step.contains("menus")) {
            menusOpen = step["menus"].get<bool>();
        } else if (step.contains("translationAvailable")) {
            sidebar.setTranslationAvailable(step["translationAvailable"].get<bool>());
        } else if (step.contains("stop")) {
            sidebar.stop();
        } else if (step.contains("reset")) {
            sidebar.resetAccountStorage();
        } else if (step.contains("set")) {
            sidebar.set(step["set"].get<std::string>(), step.value("value", json()));
        } else if (step.contains("choose")) {
            sidebar.choose(step["choose"].get<std::string>());
        } else if (step.contains("loadOlder")) {
            sidebar.loadOlder();
        } else if (step.contains("retry")) {
            sidebar.retry();
        } else if (step.contains("translateRow")) {
            const auto index = step["translateRow"].get<std::size_t>();
            if (index >= sidebar.turns().size()) {
                throw std::runtime_error("no row " + std::to_string(index));
            }
            // Rows are addressed by position in the current turns; the bounds check turns a stale
            // index into a script error instead of a bad id.
            sidebar.translateRow(sidebar.turns()[index].id);
        } else if (step.contains("settle")) {
            settle(access);
        } else if (step.contains("windows")) {
            desktop.scriptWindows(step["windows"]);
        } else if (step.contains("frontmost")) {
            desktop.frontmostScripted = true;
            // Null scripts a desktop with no frontmost application; a pid makes that process
            // frontmost with an empty name.
            desktop.workspace.frontmost = step["frontmost"].is_null()
                                              ? std::nullopt
                                              : std::optional(platform::desktop::RunningApplication{
                                                    step["frontmost"].get<pid_t>(), ""});
        } else if (step.contains("tree")) {
            desktop.scriptTree(step["tree"], step.value("pid", 0));
        } else if (step.contains("screens")) {
            desktop.scriptScreens(step["screens"]);
        } else if (step.contains("mouse")) {
            desktop.leftButton = step["mouse"].get<bool>();
        } else if (step.contains("follow")) {
            // Steps of the follow timer, 80 ms apart.
            for (int index = step["follow"].get<int>(); index > 0; --index) {
                clock.advance(WhatsAppHistorySidebar::kFollowInterval);
                access.followStep();
            }
        } else if (step.contains("scroll")) {
            // Only fires when the sidebar has installed a scroll handler; otherwise the step does
            // nothing.
            if (access.scrollMonitor().onScroll) {
                access.scrollMonitor().onScroll();
            }
        } else if (step.contains("anchorApplied")) {
            // Reports the anchor the model currently asks for as applied at the given screen y;
            // with no anchor the step does nothing.
            if (const auto anchor = sidebar.scrollAnchor()) {
                sidebar.didApplyAnchor(*anchor, step["anchorApplied"].get<double>());
            }
        } else if (step.contains("dumpView")) {
            dumps.push_back(viewDump(step["dumpView"].get<std::string>(), sidebar, access));
        } else if (step.contains("dump")) {
            dumps.push_back(dumpOf(sidebar, access));

        } else {
            throw std::runtime_error("unknown step: " + step.dump());
        }
        // Draining after every step lets the next step see the results of storage work this one
        // started, without waiting for jobs to settle.
        access.waitForQueues();
    }
    return {{"dumps", dumps}};
}

}  // namespace vexilo::probe
