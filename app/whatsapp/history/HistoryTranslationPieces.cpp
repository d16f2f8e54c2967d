/// \file
/// The pieces a text is translated in, cut with ICU's UTF-8 stepping so no scalar is split.
#include "app/whatsapp/history/HistoryTranslationPieces.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "account/cache/SharedTranslationCache.h"

namespace vexilo::whatsapp {

std::string historyChatIdentifier(const std::string& namespaceID, const std::string& session) {
    return "desktop-history:" + account::historyHash(namespaceID + session);
}

std::string joinedLines(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        joined += (index == 0 ? "" : "\n") + texts[index];
    }
    return joined;
}

std::vector<std::string> translationPieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t offset = 0; offset < length;) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        // A broken sequence travels as the bytes it has, never cut.
        const auto size = static_cast<std::size_t>(offset - start);
        if (current.size() + size > kTranslationPieceBytes) {
            pieces.push_back(std::move(current));
            current.clear();
        }
        current.append(text.substr(static_cast<std::size_t>(start), size));
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    return pieces;
}

}  // namespace vexilo::whatsapp
