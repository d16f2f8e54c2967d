/// \file
/// Anna's chat on the sidebar model with the stub host as its browser host: what the job tests script of
/// the host, read of its request log and wait for.
#pragma once

#include <csignal>
#include <fstream>

#include "BridgeTestSupport.h"
#include "HistoryNativeLanguageTestAccess.h"
#include "SidebarWorld.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp::testing {

/// Anna's chat of incoming text messages, automatic translation on, the panel showing and the stub host
/// answering as each test scripts it, logging every request it reads.
struct JobsWorld : SidebarWorld {
    explicit JobsWorld(std::vector<std::string> texts = {"message 1", "message 2", "message 3"},
                       std::filesystem::path host = VEXILO_STUB_OVERLAY_HOST)
        : SidebarWorld(std::move(host)) {
        signal(SIGPIPE, SIG_IGN);
        anna = history.database.addChat({"8613900000001@s.whatsapp.net", "Anna", 3});
        for (std::size_t index = 0; index < texts.size(); ++index) {
            history.database.addMessage({anna, "M" + std::to_string(index + 1), texts[index], false,
                                         100.0 * static_cast<double>(index + 1), 0, std::nullopt, 0});
        }
        EXPECT_TRUE(suite.set(preference::kHistoryAutoTranslate, true));
        sidebar.setOnCapture(
            [this](const auto& records, const std::string& scope) { captures.emplace_back(records, scope); });
        access.showPanel();
    }

    void script(const nlohmann::json& entries) {
        scriptVariable.reset();
        scriptVariable.emplace("VEXILO_STUB_HOST_SCRIPT", entries.dump());
    }
    std::string gate(const std::string& name) const {
        return (history.folder.path() / ("gate-" + name)).string();
    }
    void release(const std::string& name) const { std::ofstream(gate(name)) << "go"; }

    /// The requests the hosts read so far, in the order they read them.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> lines;
        std::ifstream file(logFile);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }
    /// Waits until no request is in flight and nothing is queued or running. A voice note's segments each
    /// start a host process and decode under the sanitizers, which on a loaded two-core machine takes well
    /// over the usual limit; a test that ends with a request in flight would leave it to the next one.
    bool settle() {
        const bool idle = waitUntil(
            [this] {
                access.waitForQueues();
                return access.requestsInFlight() == 0 && access.active().empty() && access.queued().empty();
            },
            std::chrono::seconds(90));
        access.waitForQueues();  // the cache writes of the last jobs
        return idle;
    }
    std::vector<std::string> rowTranslations() const {
        std::vector<std::string> texts;
        for (const auto& turn : sidebar.turns()) {
            texts.push_back(turn.translation);
        }
        return texts;
    }
    const WhatsAppHistoryMessage& message(std::size_t index) const { return access.messages().at(index); }
    std::optional<std::string> cached(std::size_t index) {
        auto store = history.store();
        const auto found =
            store.translation({access.namespaceID(), sidebar.selected()->id()}, message(index), "zh");
        return found ? found.value() : std::nullopt;
    }

    std::filesystem::path logFile = history.folder.path() / "requests.jsonl";
    vexilo::testing::ScopedEnvironment logVariable{"VEXILO_STUB_HOST_LOG", logFile.string()};
    std::optional<vexilo::testing::ScopedEnvironment> scriptVariable;
    std::int64_t anna = 0;
    std::vector<std::pair<std::vector<vexilo::common::JsonObject>, std::string>> captures;
    ScopedFakeRecognizer recogniser;  ///< answers nothing: only all-Han text is Chinese
};

}  // namespace vexilo::whatsapp::testing
