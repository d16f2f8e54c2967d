/// \file
/// How the WhatsApp views show the accessibility trust: its symbol and text.
#pragma once

#include <string_view>

namespace vexilo::whatsapp {

struct AccessibilityStateText {
    std::string_view symbol;
    std::string_view text;
};

inline AccessibilityStateText accessibilityStateText(bool trusted) {
    if (trusted)
        return {"checkmark.shield", "辅助功能已授权"};
    return {"exclamationmark.shield", "尚未获得辅助功能权限"};
}

}  // namespace vexilo::whatsapp
