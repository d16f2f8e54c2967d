// One obs-websocket frame from OBS, read as the session reads every frame: decoded as a JSON object, answered
// as a Hello (with a password, so a challenge is worked out), and matched as a RequestResponse, whose data
// then goes to the reader of a replay buffer's status.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "app/obs/OBSOutputWaits.h"
#include "app/obs/OBSSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexilo::obs;
    const auto message = OBSSession::decode(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!message) {
        return 0;
    }
    (void)OBSSession::identification(*message, "fuzz-password");
    if (const auto response = OBSSession::responseOf(*message)) {
        if (response->second) {
            (void)replayBufferIsIdle(*response->second, std::nullopt);
        } else {
            (void)replayBufferIsIdle(std::nullopt, response->second.error());
        }
    }
    return 0;
}
