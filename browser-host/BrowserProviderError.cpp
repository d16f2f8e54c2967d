/// \file
/// Descriptions of the host's errors and the failure-to-text rule.
#include "browser-host/BrowserProviderError.h"

namespace vexilo::browserhost {

std::string BrowserProviderError::description() const {
    switch (kind_) {
        case Kind::invalid:
        case Kind::unavailable:
            return message_;
        case Kind::http:
            if (status_ == 401 || status_ == 403) {
                return "平台模型或语音文件授权失败，请稍后重试或联系管理员（" + std::to_string(status_) +
                       "）。";
            }
            if (status_ == 404) {
                return "平台服务暂未提供所需模型（" + message_ + "），请联系管理员检查服务配置。";
            }
            if (status_ == 429) {
                return "翻译服务繁忙或额度不足，请稍后重试。";
            }
            return "翻译服务暂时不可用（HTTP " + std::to_string(status_) + "）。";
        case Kind::invalidResponse:
            return "翻译服务返回了无法识别的结果。";
    }
    return "翻译服务返回了无法识别的结果。";
}

HostFailure hostFailure(const account::AccountError& error) {
    if (const auto* platformError = error.platformError()) {
        return *platformError;
    }
    if (const auto* credentialError = std::get_if<account::CredentialError>(&error.reason())) {
        return *credentialError;
    }
    return OtherFailure{};
}

std::string safeMessage(const HostFailure& failure) {
    if (const auto* platformError = std::get_if<account::PlatformError>(&failure)) {
        return platformError->errorDescription();
    }
    if (const auto* hostError = std::get_if<BrowserProviderError>(&failure)) {
        return hostError->description();
    }
    if (const auto* credentialError = std::get_if<account::CredentialError>(&failure)) {
        return credentialError->errorDescription();
    }
    if (std::holds_alternative<NetworkFailure>(failure)) {
        return "无法连接翻译服务，请检查网络后重试。";
    }
    return "翻译处理失败，请在 App 中检查配置后重试。";
}

}  // namespace vexilo::browserhost
