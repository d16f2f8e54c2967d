/// \file
/// The core bridge's fixed texts; with the engine's own error text (BridgeError::failure) they are every text
/// the bridge shows.
#include "app/session/BridgeError.h"

namespace vexilo::session {

BridgeError BridgeError::of(Reason reason) {
    switch (reason) {
        case Reason::DatabaseUnopenable:
            return BridgeError("无法打开会话数据库");
        case Reason::NoReply:
            return BridgeError("核心没有响应");
        case Reason::MalformedReply:
            return BridgeError("核心响应格式错误");
        case Reason::UnexplainedRefusal:
            return BridgeError("核心错误");
    }
    return BridgeError("核心错误");
}

}  // namespace vexilo::session
