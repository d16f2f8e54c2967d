/// \file
/// The log is read bounded and without waiting, like every file another process may have replaced.
#include "app/whatsapp/voice/NativeVoiceEventLog.h"

#include "app/media/compatible/RuntimeFolder.h"
#include "common/Json.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {

std::filesystem::path nativeVoiceEventLogFile() {
    return platform::supportDirectory() / "WhatsAppVoice" / "native-voice-events.jsonl";
}

void appendNativeVoiceEvent(const nlohmann::json& event) {
    const auto file = nativeVoiceEventLogFile();
    if (!platform::createPrivateDirectories(file.parent_path())) {
        return;
    }
    // Nothing readable within the limit (missing, too large, not a regular file): a fresh log.
    std::string log = media::readStatusFile(file).value_or(std::string());
    log += common::compactJson(event);
    log += '\n';
    (void)platform::writePrivateFileAtomically(file, log);
}

}  // namespace vexilo::whatsapp
