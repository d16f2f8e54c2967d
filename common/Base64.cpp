/*
 * Rejects any text whose length is not a multiple of four, then decodes with Qt told to abort on
 * any bad character, giving nothing if either check fails.
 */
#include "common/Base64.h"

#include <QByteArray>

namespace vexilo::common {

std::optional<std::string> decodeStrictBase64(std::string_view text) {
    // Qt alone would take unpadded text.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return decoded.decoded.toStdString();
}

}  // namespace vexilo::common
