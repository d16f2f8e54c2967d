/// \file
/// The texts of the setup conditions, in one table.
#include "browser-integration/BrowserSetupError.h"

namespace vexilo::browserintegration {

// Each enumerator maps to one fixed text for the user; SetupFailure::of stores this result next to
// the condition.
std::string describe(BrowserSetupError error) {
    switch (error) {
        case BrowserSetupError::ResourceMissing:
            return "当前应用包缺少 Chrome 插件资源，请使用包含浏览器插件的完整版本。";
        case BrowserSetupError::HostMissing:
            return "当前应用包缺少浏览器翻译桥接程序，请使用完整版本。";
        case BrowserSetupError::ExtensionIdentityMissing:
            return "插件身份文件缺失或无效，无法安全注册本机桥接。";
        case BrowserSetupError::UnsafePath:
            return "插件路径含符号链接或不属于当前用户目录，已停止自动更新以保护原文件。";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer,
    // which gets an empty text.
    return {};
}

}  // namespace vexilo::browserintegration
