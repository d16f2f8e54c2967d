/// \file
/// The sidebar model driven step by step: ticks with a context made as the overlay makes it, time, preference
/// writes by another writer, the account scope, menus, the quota flag, stop, reset and dumps of its state.
#include "SimCommand.h"

#include <QElapsedTimer>
#include <iostream>
#include <stdexcept>

#include "WhatsAppHistorySidebarTestAccess.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::probe {
namespace {

using namespace std::chrono_literals;
using namespace vexilo::whatsapp;
using nlohmann::json;

/// Longer than the bridge's own time limit, so that a stuck host shows as the bridge's failure first.
constexpr std::chrono::milliseconds kSettleLimit{120'000};

WhatsAppContext contextOf(const json& tick) {
    const auto header = tick.value("header", std::string());
    return WhatsAppContext{.pid = tick.value("pid", 0),
                           .window = platform::desktop::AccessibleElement("window", nullptr, 100ms),
                           .editor = platform::desktop::AccessibleElement("editor", nullptr, 100ms),
                           .send = std::nullopt,
                           .microphone = std::nullopt,
                           .chat = WhatsAppAccess::chatKeyOf(header),
                           .buttonFrame = std::nullopt,
                           .microphoneFrame = std::nullopt,
                           .headerLabel = header,
                           .headerCandidates = tick.value("candidates", std::vector<std::string>{})};
}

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
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        access.waitForQueues();
        if (access.requestsInFlight() == 0 && access.active().empty() && access.queued().empty()) {
            access.waitForQueues();
            return;
        }
        if (timer.elapsed() > kSettleLimit.count()) {
            throw std::runtime_error("the jobs did not settle");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

json dumpOf(WhatsAppHistorySidebar& sidebar, WhatsAppHistorySidebarTestAccess& access) {
    json sessions = json::array();
    for (const auto& session : sidebar.sessions()) {
        sessions.push_back(session.id());
    }
    const auto& anchor = sidebar.scrollAnchor();
    return {{"sessions", sessions},
            {"selected", sidebar.selected() ? json(sidebar.selected()->id()) : json(nullptr)},
            {"turns", sidebar.turns().size()},
            {"rows", rowsOf(sidebar)},
            {"status", sidebar.status()},
            {"working", sidebar.working()},
            {"reading", sidebar.reading()},
            {"count", sidebar.count()},
            {"cachedCount", sidebar.cachedCount()},
            {"revision", sidebar.revision()},
            {"scrollAnchor", anchor ? json{{"id", anchor->id}, {"screenY", anchor->screenY}, {"revision", anchor->revision}}
                                    : json(nullptr)},
            {"scrollStatus", sidebar.scrollStatus()},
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
                      const json& script) {
    if (!script.is_array()) {
        throw std::runtime_error("the script is not a JSON array");
    }
    vexilo::testing::widgetApplication();
    platform::FakeClock clock;
    const auto suite = WhatsAppDesktopPreferences::shared();
    bool menusOpen = false;
    WhatsAppHistorySidebar sidebar(suite,
                                   std::make_shared<WhatsAppHistoryStore>(database, WhatsAppHistoryStore::defaultCacheFile(),
                                                                          nullptr, clock),
                                   host ? std::make_unique<OverlayTranslationBridge>(
                                              *host, OverlayTranslationBridge::kDefaultTimeoutSeconds, clock)
                                        : nullptr,
                                   clock);
    sidebar.setMenusAreTracking([&menusOpen] { return menusOpen; });
    sidebar.setOnCapture([](const std::vector<account::JsonObject>& records, const std::string& scope) {
        std::cout << json{{"capture", records}, {"scope", scope}}.dump(-1, ' ', false, json::error_handler_t::replace)
                  << std::endl;
    });
    WhatsAppHistorySidebarTestAccess access(sidebar);
    // The panel is the placement's to show; until then the probe shows a stand-in, so that jobs start.
    access.showPanel();

    json dumps = json::array();
    for (const auto& step : script) {
        if (!step.is_object()) {
            throw std::runtime_error("a step is not a JSON object: " + step.dump());
        }
        if (step.contains("tick")) {
            const auto& tick = step["tick"];
            const auto chat = tick.is_object() ? std::optional(contextOf(tick)) : std::nullopt;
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
            sidebar.translateRow(sidebar.turns()[index].id);
        } else if (step.contains("settle")) {
            settle(access);
        } else if (step.contains("dump")) {
            dumps.push_back(dumpOf(sidebar, access));
        } else {
            throw std::runtime_error("unknown step: " + step.dump());
        }
        access.waitForQueues();
    }
    return {{"dumps", dumps}};
}

}  // namespace vexilo::probe
