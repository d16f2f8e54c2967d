/// \file
/// The sidebar's diagnostics snapshot beside the overlay's status file: what the sidebar believes now,
/// written only when it changed.
#include <filesystem>

#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "app/whatsapp/overlay/OverlayStatusFile.h"
#include "common/Json.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {

nlohmann::json WhatsAppHistorySidebar::diagnosticState() const {
    using nlohmann::json;
    // Keys sorted by the object itself, so equal states give equal bytes.
    json state{
        {"activeRequests", jobs_.running().size()},
        {"ambiguous", ambiguous_},
        {"automatic", automatic()},
        {"cached", cachedCount_},
        {"enabled", enabled()},
        {"followScroll", followScroll()},
        {"followTimerActive", followTimer_ != nullptr},
        {"headerCandidateCount", context_ ? context_->headerCandidates.size() : 0},
        {"headerPresent", header_.has_value()},
        {"manual", manualSession_.has_value()},
        {"matched", selected_.has_value()},
        {"messages", messages_.size()},
        {"ownerFrame", ownerBounds_ ? OverlayStatusFile::rectText(*ownerBounds_) : ""},
        {"ownerWindowID", ownerWindowID_.value_or(0)},
        {"panelFrame", panel_ ? OverlayStatusFile::rectText(panel_->frame()) : ""},
        {"panelWindowID", panel_ ? panel_->windowNumber() : 0},
        {"readSucceeded", readSucceeded_},
        {"recognizedVoice", transcripts_.size()},
        {"scrollMonitoring", scrollMonitor_.active()},
        {"sessions", sessions_.size()},
        {"visibilityReason", visibilityReason_},
        {"visible", visible()},
        {"voiceJobs", jobs_.preparedVoiceNotes()},
    };
    alignment_.describe(state);
    return state;
}

void WhatsAppHistorySidebar::diagnostics() {
    const auto statusFile = desktop_.statusFile ? desktop_.statusFile() : std::nullopt;
    if (!statusFile) {
        return;
    }
    std::string bytes = common::compactJson(diagnosticState());
    if (bytes == lastDiagnosticData_) {
        return;
    }
    // Kept before the write: a failed write is not retried until the contents change again.
    lastDiagnosticData_ = std::move(bytes);
    auto path = *statusFile;
    path += ".sidebar.json";
    (void)platform::writePrivateFileAtomically(path, lastDiagnosticData_);
}

}  // namespace vexilo::whatsapp
