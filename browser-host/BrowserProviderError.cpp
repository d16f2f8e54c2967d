/// \file
/// Descriptions of the host's errors.
#include "browser-host/BrowserProviderError.h"

namespace vexilo::browserhost {

std::string BrowserProviderError::description() const {
    switch (kind_) {
        case Kind::invalid:
        case Kind::unavailable:
            // The caller's message is shown as is.
            return message_;
        case Kind::http:
            // For authorisation failures, only the status number appears and the message is
            // dropped.
            if (status_ == 401 || status_ == 403) {
                return "平台模型或语音文件授权失败，请稍后重试或联系管理员（" + std::to_string(status_) +
                       "）。";
            }
            if (status_ == 404) {
                // Only a 404 places the message inside the text.
                return "平台服务暂未提供所需模型（" + message_ + "），请联系管理员检查服务配置。";
            }
            if (status_ == 429) {
                return "翻译服务繁忙或额度不足，请稍后重试。";
            }
            // Any other status, such as 500, gives the general text with "HTTP 500".
            return "翻译服务暂时不可用（HTTP " + std::to_string(status_) + "）。";
        case Kind::invalidResponse:
            return "翻译服务返回了无法识别的结果。";
    }
    // Reached only by a Kind outside the enumerators, and reuses the unreadable-result text.
    return "翻译服务返回了无法识别的结果。";
}

}  // namespace vexilo::browserhost
