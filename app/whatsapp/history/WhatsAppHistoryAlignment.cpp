/// \file
/// Row alignment on ICU: White_Space, canonical composition, grapheme clusters, lower-casing and the date
/// formats of "en_US_POSIX" in the current time zone.
#include "app/whatsapp/history/WhatsAppHistoryAlignment.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace vexilo::whatsapp::WhatsAppHistoryAlignment {
namespace {

/// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kReferenceEpoch = 978'307'200;
// Dates whose magnitude reaches this bound, and NaN or infinite dates, get no times from
// TimeFormats::times, so showsTime is false for them.
constexpr double kLargestDate = 1'000'000'000'000;
// Voice durations above one day, in seconds, are skipped by byVoice.
constexpr double kLongestVoice = 86'400;
// Formatted in this order. A pattern whose formatter cannot be made is left out, so times() can
// return fewer than four strings.
constexpr std::array<const char*, 4> kTimePatterns{"HH:mm", "H:mm", "h:mm a", "h:mm"};
// Compared as substrings of the label after root-locale lower-casing, so the label's letter case
// does not matter.
constexpr std::array<std::string_view, 4> kVoiceWords{"语音", "音频", "voice", "audio"};

// The left-to-right and right-to-left marks (U+200E, U+200F), the embeddings and overrides (U+202A
// to U+202E) and the isolates (U+2066 to U+2069). normalized drops these before the white space
// test.
bool isBidiMark(UChar32 character) {
    return character == 0x200E || character == 0x200F || (character >= 0x202A && character <= 0x202E) ||
           (character >= 0x2066 && character <= 0x2069);
}

// Empty text counts as ASCII. Callers use this to take byte-level paths that need no ICU.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

/// The ASCII characters with the White_Space property: tab, line feed, vertical tab, form feed, carriage
/// return and space.
bool isAsciiWhiteSpace(char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool isAsciiDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

std::string utf8(const icu::UnicodeString& text) {
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes;
}

/// Canonically composed, so that substring tests see canonically equivalent sequences as equal. ASCII is
/// its own composition.
std::string composed(std::string text) {
    // ASCII text returns without conversion. If ICU fails to give an NFC instance or fails to
    // normalise, the input is returned unchanged, and the test falls back to a plain byte
    // comparison.
    if (isAscii(text))
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const auto result = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    return U_SUCCESS(status) ? utf8(result) : text;
}

// An empty `part` is always found, so callers check for empty stanzas and texts before calling.
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// Whether `text` holds `time`, ASCII letters compared without case, with no ASCII digit on either side.
/// The times hold only ASCII, and no other character folds to an ASCII digit, colon, space, A, M or P.
bool containsTime(std::string_view text, std::string_view time) {
    // Also keeps `at + time.size()` in the loop below from running past the text.
    if (time.empty() || time.size() > text.size())
        return false;
    const auto lower = [](char byte) {
        return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte;
    };
    // A match next to a digit is skipped and the search goes on. For text "12:30 2:30" and time
    // "2:30", offset 1 is rejected because '1' comes before it, and offset 6 is accepted.
    for (std::size_t at = 0; at + time.size() <= text.size(); ++at) {
        if (!std::equal(time.begin(), time.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                        [&](char a, char b) { return lower(a) == lower(b); })) {
            continue;
        }
        const bool digitBefore = at > 0 && isAsciiDigit(text[at - 1]);
        const bool digitAfter = at + time.size() < text.size() && isAsciiDigit(text[at + time.size()]);
        if (!digitBefore && !digitAfter)
            return true;
    }
    return false;
}

/// The date formats of one call, in the time zone current when the call began.
class TimeFormats {
  public:
    // The host zone is read once, here. If it cannot be detected, each formatter keeps ICU's
    // default zone.
    TimeFormats() {
        const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        for (const char* pattern : kTimePatterns) {
            UErrorCode status = U_ZERO_ERROR;
            // en_US_POSIX keeps "a" as AM or PM whatever the user's locale.
            auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern),
                                                                  icu::Locale("en_US_POSIX"), status);
            if (U_FAILURE(status))
                continue;
            if (zone)
                format->setTimeZone(*zone);
            formats_.push_back(std::move(format));
        }
    }

    /// The instant in each pattern, in order; none for a date out of range.
    std::vector<std::string> times(double date) const {
        // `date` counts seconds from 2001. Adding kReferenceEpoch gives Unix seconds, and
        // multiplying by 1000 gives ICU milliseconds. For date 0 in UTC the four strings are
        // "00:00", "0:00", "12:00 AM" and "12:00".
        if (!std::isfinite(date) || std::fabs(date) >= kLargestDate)
            return {};
        const UDate instant = (date + kReferenceEpoch) * 1000.0;
        std::vector<std::string> times;
        for (const auto& format : formats_) {
            icu::UnicodeString text;
            format->format(instant, text);
            times.push_back(utf8(text));
        }
        return times;
    }

  private:
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> formats_;
};

bool showsTime(std::string_view text, const std::vector<std::string>& times) {
    return std::any_of(times.begin(), times.end(),
                       [&](const std::string& time) { return containsTime(text, time); });
}

/// What one call knows of each message, worked out at most once.
class Candidates {
  public:
    // Holds a reference to `messages`, which must outlive this object. There is one empty Entry
    // per message, filled as each value is first asked for.
    explicit Candidates(const std::vector<WhatsAppHistoryMessage>& messages)
        : messages_(messages), entries_(messages.size()) {}

    const WhatsAppHistoryMessage& message(std::size_t index) const { return messages_[index]; }
    std::size_t size() const { return messages_.size(); }

    const std::string& stanza(std::size_t index) {
        auto& entry = entries_[index];
        if (!entry.stanza)
            entry.stanza = composed(messages_[index].stanza);
        return *entry.stanza;
    }
    const std::string& text(std::size_t index) {
        auto& entry = entries_[index];
        // The text is normalised and then composed, the same steps anchor applies to labels, so
        // both sides of the substring test are in the same form.
        if (!entry.text)
            entry.text = composed(normalized(messages_[index].text));
        return *entry.text;
    }
    /// The normalised text's length in extended grapheme clusters.
    std::size_t length(std::size_t index) {
        auto& entry = entries_[index];
        // Goes through text(index), so the text is cached as well.
        if (!entry.length)
            entry.length = graphemeCount(text(index));
        return *entry.length;
    }
    const std::vector<std::string>& times(std::size_t index) {
        auto& entry = entries_[index];
        // The formats are made at the first time test: most rows are decided without one.
        if (!formats_)
            formats_.emplace();
        // Cached per message. The shared formats are made once for the whole call.
        if (!entry.times)
            entry.times = formats_->times(messages_[index].date);
        return *entry.times;
    }

  private:
    struct Entry {
        std::optional<std::string> stanza;
        std::optional<std::string> text;
        std::optional<std::size_t> length;
        std::optional<std::vector<std::string>> times;
    };

    // Normalised ASCII text has no CR LF pair left, so each byte is one cluster. The break
    // iterator is made once and reused. While it cannot be made, creation is retried on each call
    // and code points are counted instead.
    std::size_t graphemeCount(const std::string& text) {
        if (isAscii(text))
            return text.size();
        if (!graphemes_) {
            UErrorCode status = U_ZERO_ERROR;
            graphemes_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status))
                graphemes_.reset();
        }
        if (!graphemes_)
            return icu::UnicodeString::fromUTF8(text).countChar32();
        const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
        graphemes_->setText(unicode);
        std::size_t count = 0;
        // Counts the boundaries after position 0, so "" gives 0 and "ab" gives 2.
        for (auto at = graphemes_->next(); at != icu::BreakIterator::DONE; at = graphemes_->next())
            ++count;
        return count;
    }

    const std::vector<WhatsAppHistoryMessage>& messages_;
    std::vector<Entry> entries_;
    std::optional<TimeFormats> formats_;
    std::unique_ptr<icu::BreakIterator> graphemes_;
};

enum class Outcome { found, none, ambiguous };

// `message` is an index into the candidates and means something only when the outcome is found.
struct RowMatch {
    Outcome outcome = Outcome::none;
    std::size_t message = 0;
};

// Exactly one index gives found, none gives none, and two or more give ambiguous.
RowMatch single(const std::vector<std::size_t>& found) {
    if (found.size() == 1)
        return {Outcome::found, found.front()};
    return {found.empty() ? Outcome::none : Outcome::ambiguous, 0};
}

// A message fits when its composed, non-empty stanza appears inside the row's identifier. If two
// stanzas both appear, the result is ambiguous and anchor goes on to the text test.
RowMatch byIdentifier(const std::string& identifier, Candidates& candidates) {
    std::vector<std::size_t> found;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const std::string& stanza = candidates.stanza(index);
        if (!stanza.empty() && contains(identifier, stanza))
            found.push_back(index);
    }
    return single(found);
}

// Only translatable messages whose text is inside the label count. Of these, only the longest by
// grapheme count is kept. For the label "Hi there 10:42", the texts "Hi" (2) and "Hi there" (8)
// both fit, and "Hi there" wins.
RowMatch byText(const std::string& label, Candidates& candidates) {
    std::vector<std::size_t> found;
    std::size_t longest = 0;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        if (!candidates.message(index).translatable())
            continue;
        const std::string& text = candidates.text(index);
        // Cheap tests first: a text longer in bytes than the label cannot be in it.
        if (text.empty() || text.size() > label.size() || !contains(label, text))
            continue;
        const std::size_t length = candidates.length(index);
        // A one-cluster text cannot anchor a row. A shorter text than the best so far is dropped.
        if (length <= 1 || length < longest)
            continue;
        if (length > longest) {
            found.clear();
            longest = length;
        }
        found.push_back(index);
    }
    // On a tie, only the messages whose time of day the label shows are kept. If none is left, the
    // result is none and anchor tries byVoice. If two or more are left, the row is skipped.
    if (found.size() >= 2) {
        std::erase_if(found, [&](std::size_t index) { return !showsTime(label, candidates.times(index)); });
    }
    return single(found);
}

// Both the floor and the ceiling are tried. For 65.3 s that is 65, giving "1:05" and "65" with
// either suffix, then 66, giving "1:06" and "66" with either suffix. There is no digit check here,
// unlike containsTime.
bool showsDuration(const std::string& label, double duration) {
    for (const double whole : {std::floor(duration), std::ceil(duration)}) {
        const auto seconds = static_cast<long long>(whole);
        std::array<char, 48> clock{};
        std::snprintf(clock.data(), clock.size(), "%lld:%02lld", seconds / 60, seconds % 60);
        const std::string number = std::to_string(seconds);
        if (contains(label, clock.data()) || contains(label, number + "秒") ||
            contains(label, number + " seconds")) {
            return true;
        }
    }
    return false;
}

// A label with none of the voice words returns none without scanning. Otherwise a message fits
// when it is type 3 or an incoming voice note, its duration is in (0, 86400], and the label shows
// both its time and its duration.
RowMatch byVoice(const std::string& label, Candidates& candidates) {
    const std::string lowered = utf8(icu::UnicodeString::fromUTF8(label).toLower(icu::Locale::getRoot()));
    if (std::none_of(kVoiceWords.begin(), kVoiceWords.end(),
                     [&](std::string_view word) { return contains(lowered, word); })) {
        return {};
    }
    std::vector<std::size_t> found;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto& message = candidates.message(index);
        const double duration = message.mediaDuration;
        if (message.type != 3 && !message.incomingVoice())
            continue;
        if (!std::isfinite(duration) || duration <= 0 || duration > kLongestVoice)
            continue;
        if (showsTime(label, candidates.times(index)) && showsDuration(label, duration))
            found.push_back(index);
    }
    return single(found);
}

}  // namespace

// ASCII text is split on ASCII white space and rejoined with single spaces, so "  a\t\n b "
// becomes "a b". Other text goes through ICU code point by code point.
std::string normalized(std::string_view text) {
    std::string result;
    if (isAscii(text)) {
        std::size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && isAsciiWhiteSpace(text[at]))
                ++at;
            std::size_t end = at;
            while (end < text.size() && !isAsciiWhiteSpace(text[end]))
                ++end;
            if (end > at) {
                if (!result.empty())
                    result += ' ';
                result.append(text.substr(at, end - at));
            }
            at = end;
        }
        return result;
    }
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString joined;
    bool pendingSpace = false;
    for (int32_t index = 0; index < unicode.length();) {
        const UChar32 character = unicode.char32At(index);
        index += U16_LENGTH(character);
        // Marks are dropped before the white space test, so a mark between two spaces does not
        // split the run.
        if (isBidiMark(character))
            continue;
        if (u_hasBinaryProperty(character, UCHAR_WHITE_SPACE)) {
            // Leading white space sets no pending space. Trailing white space is dropped because a
            // space is added only in front of the next kept character.
            pendingSpace = !joined.isEmpty();
            continue;
        }
        if (pendingSpace)
            joined.append(static_cast<UChar>(u' '));
        pendingSpace = false;
        joined.append(character);
    }
    return utf8(joined);
}

bool matchesTime(std::string_view text, double date) {
    // A new TimeFormats is built on each call, so the host time zone is read on every call.
    return showsTime(text, TimeFormats().times(date));
}

std::optional<WhatsAppHistoryAnchor> anchor(const WhatsAppHistoryViewport& viewport,
                                            const std::vector<WhatsAppHistoryMessage>& messages) {
    // With no rows or no messages, the result is none at once.
    if (viewport.rows.empty() || messages.empty())
        return std::nullopt;
    // Rows outside the table are dropped before sorting, which also keeps frames that hold NaN out of it.
    std::vector<const WhatsAppVisibleHistoryRow*> rows;
    for (const auto& row : viewport.rows) {
        if (row.frame.intersects(viewport.frame))
            rows.push_back(&row);
    }
    // Stable, so rows with equal tops keep the viewport's order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto* a, const auto* b) { return a->frame.y < b->frame.y; });

    // Shared by all rows, so each message's derived values are worked out at most once per call.
    Candidates candidates(messages);
    for (const auto* row : rows) {
        RowMatch match = byIdentifier(composed(row->identifier), candidates);
        if (match.outcome != Outcome::found) {
            const std::string label = composed(normalized(row->label));
            match = byText(label, candidates);
            // An ambiguous text match skips the row without trying voice notes.
            if (match.outcome == Outcome::ambiguous)
                continue;
            if (match.outcome == Outcome::none)
                match = byVoice(label, candidates);
        }
        if (match.outcome == Outcome::found) {
            return WhatsAppHistoryAnchor{.messageID = candidates.message(match.message).id(),
                                         .screenY = row->frame.y};
        }
    }
    return std::nullopt;
}

}  // namespace vexilo::whatsapp::WhatsAppHistoryAlignment
