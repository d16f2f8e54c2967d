// WhatsApp's database rows of any values, read as the sidebar reads them. The input is taken apart into the
// rows of a message and a contacts database of WhatsApp's layout (each value NULL, an integer, a real, text
// of any bytes or a blob, since SQLite keeps whatever a column is given), which are written over the previous
// input's rows; then the store reads them for a chat header or a chosen chat taken from the input too, and
// every message and chat record is asked for what the sidebar shows of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "HistoryFixture.h"

namespace {

using namespace vexilo::whatsapp;

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

/// One SQL value of any storage class.
std::string value(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return "NULL";
        case 1:
            return std::to_string(input.ConsumeIntegral<std::int64_t>());
        case 2: {
            const double number = input.ConsumeFloatingPoint<double>();
            if (std::isnan(number)) {
                return "NULL";  // what SQLite stores for NaN
            }
            if (std::isinf(number)) {
                return number > 0 ? "9e999" : "-9e999";
            }
            char text[32];
            std::snprintf(text, sizeof(text), "%.17g", number);
            return text;
        }
        case 3:
            return "X'" + hex(input.ConsumeRandomLengthString(64)) + "'";
        default:
            return "CAST(X'" + hex(input.ConsumeRandomLengthString(64)) + "' AS TEXT)";
    }
}

/// A small row id, so that messages, chats and media rows find each other.
std::string rowID(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? std::to_string(input.ConsumeIntegralInRange(1, 4)) : value(input);
}

/// Up to `most` rows of `table`; the first column, the integer primary key, numbers them from 1.
std::string rows(FuzzedDataProvider& input, const char* table, int most,
                 const std::vector<const char*>& columns) {
    std::string sql;
    const int count = input.ConsumeIntegralInRange(0, most);
    for (int row = 0; row < count; ++row) {
        std::string names;
        std::string values;
        for (std::size_t column = 0; column < columns.size(); ++column) {
            names += (column == 0 ? "" : ",") + std::string(columns[column]);
            values += (column == 0 ? "" : ",") + (column == 0 ? std::to_string(row + 1) : rowID(input));
        }
        sql += "INSERT OR REPLACE INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ");";
    }
    return sql;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::HistoryFixture fixture;
    FuzzedDataProvider input(data, size);

    // Durability is of no interest here, and each sync would cost more than the read.
    std::string messages =
        "PRAGMA synchronous=OFF;BEGIN;DELETE FROM Z_METADATA;DELETE FROM ZWACHATSESSION;"
        "DELETE FROM ZWAMESSAGE;DELETE FROM ZWAMEDIAITEM;";
    messages += "INSERT INTO Z_METADATA (Z_VERSION, Z_UUID) VALUES (1," + value(input) + ");";
    messages += rows(input, "ZWACHATSESSION", 4,
                     {"Z_PK", "ZCONTACTJID", "ZPARTNERNAME", "ZREMOVED", "ZLASTMESSAGEDATE"});
    messages += rows(input, "ZWAMEDIAITEM", 3, {"Z_PK", "ZMEDIALOCALPATH", "ZMOVIEDURATION"});
    messages += rows(input, "ZWAMESSAGE", 8,
                     {"Z_PK", "ZSTANZAID", "ZTEXT", "ZISFROMME", "ZMESSAGEDATE", "ZMESSAGETYPE", "ZMEDIAITEM",
                      "ZCHATSESSION"});
    fixture.database.execute(messages + "COMMIT;");
    fixture.database.executeOnContacts("PRAGMA synchronous=OFF;BEGIN;DELETE FROM ZWAADDRESSBOOKCONTACT;" +
                                       rows(input, "ZWAADDRESSBOOKCONTACT", 3,
                                            {"Z_PK", "ZWHATSAPPID", "ZLID", "ZFULLNAME", "ZBUSINESSNAME"}) +
                                       "COMMIT;");

    WhatsAppHistoryStore::ReadRequest request;
    request.header = input.ConsumeRandomLengthString(48);
    request.headerCandidates = {input.ConsumeRandomLengthString(48)};
    if (input.ConsumeBool()) {
        request.manualSession = input.ConsumeRandomLengthString(48);
    }
    request.limit = input.ConsumeIntegral<int>();
    request.target = "zh";

    auto store = fixture.store();
    const auto snapshot = store.read(request);
    if (!snapshot) {
        return 0;
    }
    for (const auto& session : snapshot->sessions) {
        (void)session.id();
        (void)session.title();
        (void)session.choiceLabel();
    }
    for (const auto& message : snapshot->messages) {
        (void)message.id();
        (void)message.incomingVoice();
        (void)message.translatable();
        (void)message.displayText();
        (void)message.sourceHash();
        (void)message.unixDate();
        (void)store.mediaURL(message.mediaPath);
    }
    return 0;
}
