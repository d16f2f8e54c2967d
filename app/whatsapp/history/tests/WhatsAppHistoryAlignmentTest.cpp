/*
 * Tests the pure matching in `WhatsAppHistoryAlignment`: picking the anchor from a viewport's
 * rows, finding a message's time in a label, and normalising text. Each anchor case sets its own
 * time zone through `ZoneForCase`, because dates are read as local time. The case then compares
 * the message id and row top that `anchor` returns with the expected row id's message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "app/whatsapp/history/WhatsAppHistoryAlignment.h"

using namespace vexilo::whatsapp;
using vexilo::platform::desktop::ScreenRect;

namespace {

/// Sets the process's time zone for one case and puts the previous one back.
class ZoneForCase {
  public:
    // Stores the earlier `TZ`, if there was one, so the destructor can put it back. `tzset` makes
    // local-time conversions use the new zone right away.
    explicit ZoneForCase(const char* zone) {
        if (const char* previous = std::getenv("TZ"))
            previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Unsets `TZ` when none was set before, instead of setting it to an empty value.
    ~ZoneForCase() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> previous_;
};

constexpr const char* kUTC = "UTC";
constexpr const char* kUTC8 = "Asia/Shanghai";

/// 2024-03-01 at the given local time of a zone `offset` hours east of UTC, in seconds since 2001.
double at(int hour, int minute, int offset = 0) {
    // This is the gap between the Unix times of 2024-03-01 00:00 UTC and 2001-01-01 00:00 UTC. For
    // example, at(10, 42, 8) adds 2 × 3600 + 42 × 60, which is 02:42 UTC, or 10:42 in UTC+8.
    constexpr double kMarchFirst = 1'709'251'200 - 978'307'200;
    return kMarchFirst + (hour - offset) * 3600.0 + minute * 60.0;
}

WhatsAppHistoryMessage text(std::int64_t row, std::string body, double date, std::string stanza = {}) {
    return {.rowID = row, .stanza = std::move(stanza), .text = std::move(body), .date = date, .type = 0};
}

// A voice note of the given length (type 3) with a media path and no text.
WhatsAppHistoryMessage voice(std::int64_t row, double seconds, double date) {
    return {.rowID = row,
            .stanza = {},
            .text = {},
            .fromMe = true,
            .date = date,
            .type = 3,
            .mediaPath = "Media/a.opus",
            .mediaDuration = seconds};
}

WhatsAppVisibleHistoryRow row(double y, std::string label, std::string identifier = {}) {
    return {
        .identifier = std::move(identifier), .label = std::move(label), .frame = ScreenRect{300, y, 700, 40}};
}

WhatsAppHistoryViewport viewport(std::vector<WhatsAppVisibleHistoryRow> rows) {
    // The table spans y 65 to 665 at x 300. Rows built by `row` are 40 high, so a row whose top is
    // 10 falls outside.
    return {.frame = ScreenRect{300, 65, 700, 600}, .rows = std::move(rows)};
}

// One anchor scenario: the rows, the messages, the zone for reading their dates, and the expected
// result.
struct AnchorCase {
    const char* name;
    const char* zone;
    WhatsAppHistoryViewport viewport;
    std::vector<WhatsAppHistoryMessage> messages;
    /// The row id of the anchored message and the row's top edge; none: no anchor.
    std::optional<std::pair<std::int64_t, double>> anchor;
};

// In the identifier cases, "msg-3EB0C4" contains only message 2's stanza, so it wins over texts
// that fit equally. "msg-ABCDEF" contains both "ABC" and "ABCDEF", so the text decides. With an
// empty label as well, no message is anchored.
std::vector<AnchorCase> anchorCases() {
    // In the text cases, the longest matching text wins even when its time does not match. Equal
    // texts are separated by the time. When two messages fit both text and time, the row is
    // skipped without trying the voice duration, and the next row down (top 150) anchors message
    // 4.
    return {
        {"the identifier decides even when the label fits others",
         kUTC,
         viewport({row(100, "OK 10:42", "msg-3EB0C4")}),
         {text(1, "OK", at(10, 42)), text(2, "OK", at(10, 42), "3EB0C4"), text(3, "OK", at(10, 42), "77")},
         std::pair{2, 100.0}},
        {"two stanzas in one identifier leave it to the text",
         kUTC,
         viewport({row(100, "Hello there 10:42", "msg-ABCDEF")}),
         {text(1, "Hi", at(10, 42), "ABC"), text(2, "Hello there", at(10, 42), "ABCDEF")},
         std::pair{2, 100.0}},
        {"two stanzas and no text match: no anchor",
         kUTC,
         viewport({row(100, "", "msg-ABCDEF")}),
         {text(1, "Hi", at(10, 42), "ABC"), text(2, "Hello", at(10, 42), "ABCDEF")},
         std::nullopt},
        {"the longest text wins whatever the times",
         kUTC,
         viewport({row(100, "Hello there 9:05 AM")}),
         {text(1, "Hello", at(9, 5)), text(2, "Hello there", at(23, 0))},
         std::pair{2, 100.0}},
        {"equal texts: the time decides",
         kUTC,
         viewport({row(100, "OK 10:42")}),
         {text(1, "OK", at(10, 41)), text(2, "OK", at(10, 42))},
         std::pair{2, 100.0}},
        {"equal texts and times: the next row down, not the voice test",
         kUTC,
         viewport({row(100, "OK voice 10:42 0:07"), row(150, "Later 11:00")}),
         {text(1, "OK", at(10, 42)), text(2, "OK", at(10, 42)), voice(3, 6.4, at(10, 42)),
          text(4, "Later", at(11, 0))},
         std::pair{4, 150.0}},
        {"one character never matches by text",
         kUTC,
         viewport({row(100, "好 10:42"), row(150, "👍 10:43"), row(200, "👨‍👩‍👧 10:44")}),
         {text(1, "好", at(10, 42)), text(2, "👍", at(10, 43)), text(3, "👨‍👩‍👧", at(10, 44))},
         std::nullopt},
        {"two characters do",
         kUTC,
         viewport({row(100, "你好 10:42")}),
         {text(1, "你好", at(10, 42))},
         std::pair{1, 100.0}},
        {"case and white space count as the normalisation says",
         kUTC,
         viewport({row(100, "hello   there\n10:42")}),
         {text(1, "Hello there", at(10, 42)), text(2, " hello\u00A0there ", at(10, 42))},
         std::pair{2, 100.0}},
        {"canonically equivalent text matches",
         kUTC,
         viewport({row(100, "cafe\u0301 10:42")}),
         {text(1, "caf\u00E9", at(10, 42))},
         std::pair{1, 100.0}},
        {"bidirectional marks around times and names do not matter",
         kUTC,
         viewport(
             {row(100, "\u200EAnna\u200F: OK \u202A10:42\u202C"), row(150, "\u2066OK\u2069 \u200E10:41")}),
         {text(1, "OK", at(10, 41)), text(2, "OK", at(10, 42))},
         std::pair{2, 100.0}},
        {"a voice note by its rounded-up duration",
         kUTC,
         viewport({row(100, "Voice message 0:07 10:42")}),
         {voice(1, 6.4, at(10, 42)), voice(2, 6.4, at(10, 43)), voice(3, 12, at(10, 42))},
         std::pair{1, 100.0}},
        {"a voice note in seconds, either wording",
         kUTC,
         viewport({row(100, "语音消息 7秒 10:42"), row(150, "AUDIO 9 seconds 10:50")}),
         {voice(1, 6.4, at(10, 42)), voice(2, 9.0, at(10, 50))},
         std::pair{1, 100.0}},
        {"minutes are not carried into hours",
         kUTC,
         viewport({row(100, "voice 61:40 10:42")}),
         {voice(1, 3700, at(10, 42))},
         std::pair{1, 100.0}},
        {"no voice word: the duration is never tried",
         kUTC,
         viewport({row(100, "Message 0:07 10:42")}),
         {voice(1, 6.4, at(10, 42))},
         std::nullopt},
        {"voice durations out of range",
         kUTC,
         viewport({row(100, "voice 0:00 10:42"), row(150, "voice 24:00:01 10:42")}),
         {voice(1, 0, at(10, 42)), voice(2, std::numeric_limits<double>::quiet_NaN(), at(10, 42)),
          voice(3, 86'401, at(10, 42))},
         std::nullopt},
        {"two voice notes that fit: no anchor",
         kUTC,
         viewport({row(100, "voice 0:07 10:42")}),
         {voice(1, 6.4, at(10, 42)), voice(2, 7, at(10, 42))},
         std::nullopt},
        {"rows are taken top first whatever their order",
         kUTC,
         viewport({row(200, "Second 10:43"), row(120, "First 10:42")}),
         {text(1, "First", at(10, 42)), text(2, "Second", at(10, 43))},
         std::pair{1, 120.0}},
        {"rows of one top edge keep their order",
         kUTC,
         viewport({row(120, "Second 10:43"), row(120, "First 10:42")}),
         {text(1, "First", at(10, 42)), text(2, "Second", at(10, 43))},
         std::pair{2, 120.0}},
        {"rows outside the table are passed over",
         kUTC,
         viewport({row(10, "First 10:42"),
                   row(300, "Second 10:43"),
                   {.identifier = "", .label = "First", .frame = ScreenRect{std::nan(""), 0, 10, 10}}}),
         {text(1, "First", at(10, 42)), text(2, "Second", at(10, 43))},
         std::pair{2, 300.0}},
        {"a label of 100,000 characters",
         kUTC,
         viewport({row(100, std::string(100'000, 'x') + " Hello there 10:42")}),
         {text(1, "Hello there", at(10, 42)), text(2, std::string(100'001, 'x'), at(10, 42))},
         std::pair{1, 100.0}},
        {"no rows", kUTC, viewport({}), {text(1, "Hello", at(10, 42))}, std::nullopt},
        {"no messages", kUTC, viewport({row(100, "Hello 10:42")}), {}, std::nullopt},
        {"the time in UTC+8",
         kUTC8,
         viewport({row(100, "OK 18:42")}),
         {text(1, "OK", at(18, 42, 8)), text(2, "OK", at(10, 42, 8))},
         std::pair{1, 100.0}},
        {"the same dates read in UTC",
         kUTC,
         viewport({row(100, "OK 10:42")}),
         {text(1, "OK", at(18, 42, 8)), text(2, "OK", at(10, 42, 8))},
         std::pair{1, 100.0}},
        {"a voice note in UTC+8",
         kUTC8,
         viewport({row(100, "语音 0:03 上午 9:05 AM")}),
         {voice(1, 3, at(9, 5, 8)), voice(2, 3, at(9, 5))},
         std::pair{1, 100.0}},
        {"bytes that are not UTF-8 compare as replacement characters",
         kUTC,
         viewport({row(100, "\xff\xfe 10:42"), row(150, "OK 10:43")}),
         {text(1, "\xff\xfe", at(10, 42)), text(2, "OK", at(10, 43))},
         std::pair{1, 100.0}},
    };
}

// Rows are taken by top edge, and the first row that fits exactly one message becomes the anchor.
// Rows that fit no message or several are passed over.
TEST(WhatsAppHistoryAlignment, AnchorsTheTopMostRowThatFitsExactlyOneMessage) {
    for (const auto& item : anchorCases()) {
        SCOPED_TRACE(item.name);
        ZoneForCase zone(item.zone);
        // In the voice cases, 6.4 s rounds up to 7 and reads as "0:07", while 3700 s shows as
        // "61:40". Durations of 0, NaN or 86,401 s fit no label. Notes of 6.4 s and 7 s both read
        // as "0:07", so neither can be anchored.
        const auto anchor = WhatsAppHistoryAlignment::anchor(item.viewport, item.messages);
        // Rows with the same top keep their given order, so "Second" at 120 comes first. Message
        // 2's 100,001 x's are longer than the label's run of 100,000, so only "Hello there" fits.
        ASSERT_EQ(anchor.has_value(), item.anchor.has_value()) << (anchor ? anchor->messageID : "");
        if (!anchor)
            continue;
        // Message 1, dated at(18, 42, 8), reads as 18:42 in UTC+8 and as 10:42 in UTC, so it fits
        // the label in each zone. In the UTC+8 voice case, message 2's 9:05 UTC reads as 17:05 and
        // does not fit.
        const auto& expected =
            *std::find_if(item.messages.begin(), item.messages.end(),
                          [&](const auto& message) { return message.rowID == item.anchor->first; });
        EXPECT_EQ(*anchor, (WhatsAppHistoryAnchor{expected.id(), item.anchor->second}));
    }
}

TEST(WhatsAppHistoryAlignment, MatchesTimesInEveryPatternNotNextToOtherDigits) {
    struct Case {
        const char* zone;
        const char* text;
        double date;
        bool matches;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A time touching another digit, as in "19:05" or "09:051", never matches. A "9:05" without am
    // or pm fits both 09:05 and 21:05. "10:42" does not fit 00:42, but "12:42 AM" and "00:42" do.
    // Non-finite dates and dates of ±1e12 fit nothing.
    for (const auto& [zone, text, date, matches] : std::vector<Case>{
             {kUTC, "09:05", at(9, 5), true},
             {kUTC, "sent 9:05", at(9, 5), true},
             {kUTC, "9:05 am", at(9, 5), true},
             {kUTC, "9:05 AM", at(9, 5), true},
             {kUTC, "(9:05)", at(9, 5), true},
             {kUTC, "19:05", at(9, 5), false},
             {kUTC, "09:051", at(9, 5), false},
             {kUTC, "9:05 pm", at(21, 5), true},
             {kUTC, "21:05", at(21, 5), true},
             {kUTC, "9:05", at(21, 5), true},
             {kUTC, "10:42", at(0, 42), false},
             {kUTC, "12:42 AM", at(0, 42), true},
             {kUTC, "00:42", at(0, 42), true},
             {kUTC, "10:425", at(10, 42), false},
             {kUTC, "١٠:٤٢ 10:42", at(10, 42), true},
             {kUTC, "10:42", nan, false},
             {kUTC, "10:42", std::numeric_limits<double>::infinity(), false},
             {kUTC, "10:42", 1e12, false},
             {kUTC, "10:42", -1e12, false},
             {kUTC8, "09:05", at(9, 5, 8), true},
             {kUTC8, "01:05", at(9, 5, 8), false},
             {kUTC, "01:05", at(9, 5, 8), true},
         }) {
        SCOPED_TRACE(std::string(zone) + " " + text);
        // The zone decides the local hour: 09:05 in UTC+8 is 01:05 UTC, so "01:05" matches only
        // under UTC.
        ZoneForCase inZone(zone);
        EXPECT_EQ(WhatsAppHistoryAlignment::matchesTime(text, date), matches);
    }
}

TEST(WhatsAppHistoryAlignment, NormalisesBidiMarksAndWhiteSpaceOnly) {
    for (const auto& [input, output] : std::vector<std::pair<std::string, std::string>>{
             {"  Hello\n\u200Eworld ", "Hello world"},
             {"\t a\u00A0\u3000b\u2028c \u200F", "a b c"},
             {"\u202Ax\u202E\u2066y\u2069", "xy"},
             {"Ünïcödé, PUNCT! 👋", "Ünïcödé, PUNCT! 👋"},
             {"", ""},
             {" \u200E ", ""},
         }) {
        // Bidirectional marks are removed, and runs of white space (including no-break,
        // ideographic and line-separator spaces) become one space, trimmed at both ends. Case,
        // accents, punctuation and emoji stay as they are.
        EXPECT_EQ(WhatsAppHistoryAlignment::normalized(input), output) << input;
    }
}

}  // namespace
