/// \file
/// The sidebar model over a temporary suite, a store on a WhatsApp fixture, a fake clock and a bridge to a
/// given host, with contexts made as the overlay makes them.
#pragma once

#include <QCoreApplication>
#include <atomic>

#include "HistoryFixture.h"
#include "SidebarDesktop.h"
#include "WhatsAppHistorySidebarTestAccess.h"
#include "WidgetApplication.h"
#include "account/cache/SharedTranslationCache.h"

namespace vexilo::whatsapp::testing {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

/// A viewport reader that counts its resets, which run on the sidebar's viewport queue.
struct CountingViewportReader final : WhatsAppHistoryViewportReader {
    using WhatsAppHistoryViewportReader::WhatsAppHistoryViewportReader;
    void reset() override {
        ++resets;
        WhatsAppHistoryViewportReader::reset();
    }
    std::atomic<int> resets{0};
};

inline WhatsAppContext context(const std::string& header) {
    using platform::desktop::AccessibleElement;
    return WhatsAppContext{.pid = kWhatsAppPID,
                           .window = SidebarDesktop::windowElement(),
                           .editor = AccessibleElement("editor", nullptr, 100ms),
                           .send = std::nullopt,
                           .microphone = std::nullopt,
                           .chat = "desktop:" + account::historyHash(header),
                           .buttonFrame = std::nullopt,
                           .microphoneFrame = std::nullopt,
                           .headerLabel = header,
                           .headerCandidates = {}};
}

struct SidebarWorld : vexilo::testing::WidgetApplicationFirst {
    explicit SidebarWorld(std::filesystem::path host = "/nonexistent/host") : bridgeHost(std::move(host)) {
        sidebar.setMenusAreTracking([this] { return menusOpen; });
        access.useViewportReader(viewportReader);
    }

    /// The tick's starts and stops of the scroll monitor, as its pointer source saw them.
    Calls tick(const std::optional<WhatsAppContext>& chat, bool featureEnabled = true) {
        sidebar.sync(chat, featureEnabled, featureEnabled);
        return desktop.pointer->takeCalls();
    }
    /// The resets of the viewport reader since the last take, once its queue ran them.
    int takeViewportResets() {
        access.waitForViewportQueue();
        return viewportReader->resets.exchange(0);
    }
    /// A tick on the chat, then its read applied.
    void read(const std::string& header) {
        tick(context(header));
        access.waitForQueues();
        desktop.pointer->takeCalls();
        viewportReader->resets = 0;
    }
    /// The same once the read interval passed.
    void readAgain(const std::string& header = "Anna") {
        history.clock.advance(2s);
        read(header);
    }

    std::filesystem::path bridgeHost;
    HistoryFixture history;
    platform::PreferencesStore suite{history.folder.path() / "app.vexilo.whatsapp.json"};
    bool menusOpen = false;
    SidebarDesktop desktop;
    WhatsAppHistorySidebar sidebar{
        suite, std::make_shared<WhatsAppHistoryStore>(history.store()),
        std::make_unique<OverlayTranslationBridge>(
            bridgeHost, OverlayTranslationBridge::kDefaultTimeoutSeconds, history.clock,
            [file = suite.file()] { return platform::PreferencesStore(file); }),
        history.clock, desktop.desktop()};
    WhatsAppHistorySidebarTestAccess access{sidebar};
    std::shared_ptr<CountingViewportReader> viewportReader =
        std::make_shared<CountingViewportReader>(history.clock, &desktop.tree);
};

/// A text message of WhatsApp's.
inline WhatsAppHistoryMessage textMessage(std::int64_t row, std::string stanza, std::string body,
                                          bool fromMe = false, double date = 100) {
    return {.rowID = row,
            .stanza = std::move(stanza),
            .text = std::move(body),
            .fromMe = fromMe,
            .date = date,
            .type = 0};
}

inline std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    for (std::size_t index = 0; index < times; ++index) {
        result += text;
    }
    return result;
}

inline const std::string kAnna = "desktop:" + account::historyHash("Anna");
inline const std::string kBob = "desktop:" + account::historyHash("Bob");

}  // namespace vexilo::whatsapp::testing
