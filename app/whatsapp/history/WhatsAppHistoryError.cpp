/// \file
/// The error texts, one table.
#include "app/whatsapp/history/WhatsAppHistoryError.h"

#include <array>
#include <utility>

namespace vexilo::whatsapp {
namespace {

// One entry per enumerator, searched in order.
constexpr std::array<std::pair<WhatsAppHistoryError, std::string_view>, 4> kDescriptions = {{
    {WhatsAppHistoryError::unavailable, "无法只读访问 WhatsApp 聊天数据库，请检查文件访问权限。"},
    {WhatsAppHistoryError::schema, "当前 WhatsApp 数据库结构尚不支持，未读取聊天内容。"},
    {WhatsAppHistoryError::busy, "WhatsApp 正在更新聊天记录，稍后重试。"},
    {WhatsAppHistoryError::cache, "本地译文缓存暂不可用。"},
}};

}  // namespace

std::string_view errorDescription(WhatsAppHistoryError error) {
    for (const auto& [candidate, text] : kDescriptions) {
        if (candidate == error) {
            return text;
        }
    }
    // An enumerator not in the table gives an empty view.
    return {};
}

std::string errorDescription(const HistoryFailure& failure) {
    if (const auto* error = std::get_if<WhatsAppHistoryError>(&failure)) {
        return std::string(errorDescription(*error));
    }
    // Otherwise the variant holds the file system's error code, and its message text is shown.
    return std::get<std::error_code>(failure).message();
}

}  // namespace vexilo::whatsapp
