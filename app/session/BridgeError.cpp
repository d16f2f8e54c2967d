/// \file
/// The fixed texts of the core bridge and the provider channel; with the engine's own error text
/// (BridgeError::failure) they are every text a BridgeError shows.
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
        case Reason::CredentialsExpired:
            return BridgeError("实时凭证已到期，请重新开始同译。");
        case Reason::InvalidConfiguration:
            return BridgeError("模型配置无效");
        case Reason::InvalidAddress:
            return BridgeError("模型地址无效");
        case Reason::ConfigurationRefused:
            return BridgeError("阿里云拒绝会话配置，请检查模型与业务空间权限");
        case Reason::TargetUnconfirmed:
            return BridgeError("模型未确认翻译目标语言，请重新开始");
        case Reason::CloneUnconfirmed:
            return BridgeError("模型未确认音色克隆，请切换为默认音色或检查模型版本");
        case Reason::SessionUnconfirmed:
            return BridgeError("模型会话未确认");
        case Reason::MalformedMessage:
            return BridgeError("模型响应格式错误");
    }
    return BridgeError("核心错误");
}

}  // namespace vexilo::session
