/// \file
/// The native-language test on ICU's general categories and the recogniser, with its process-wide answers.
#include "app/whatsapp/history/HistoryNativeLanguage.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <mutex>
#include <unordered_map>

#include "account/cache/SharedTranslationCache.h"
#include "app/whatsapp/history/HistoryText.h"
#include "common/WhiteSpace.h"

namespace vexilo::whatsapp {
namespace {

// Process-wide state behind one mutex: the remembered answers, keyed by a hash of target and text,
// and the optional factory that replaces the default recogniser.
struct Answers {
    std::mutex lock;
    std::unordered_map<std::string, bool> byQuestion;
    HistoryNativeLanguage::RecognizerFactory factory;
};

// A function-local static, so the state is built on first use, from whichever thread comes first.
Answers& answers() {
    static Answers shared;
    return shared;
}

// A fresh recogniser for each uncached question. The factory is called while the lock is held, and
// without a factory a CLD2 recogniser is made.
std::shared_ptr<const platform::LanguageRecognizer> makeRecognizer() {
    auto& shared = answers();
    {
        std::lock_guard guard(shared.lock);
        if (shared.factory) {
            return shared.factory();
        }
    }
    return std::make_shared<platform::Cld2LanguageRecognizer>();
}

// Code points from U+3400 to U+9FFF and from U+20000 to U+323AF. A text whose letters all fall
// here passes for a Chinese target without the recogniser.
bool isHan(UChar32 scalar) {
    return (scalar >= 0x3400 && scalar <= 0x9FFF) || (scalar >= 0x20000 && scalar <= 0x323AF);
}

/// The language part of a code: "zh_TW" and "zh-Hant" give "zh"; a code of separators only stays as given.
std::string baseLanguage(std::string_view target) {
    // Lower-cases ASCII only and turns '_' into '-'. Leading separators are skipped, so "-EN"
    // gives "en", and a code with no separator, such as "en", is kept whole.
    std::string lowered;
    for (const char c : target) {
        lowered += c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const auto start = lowered.find_first_not_of('-');
    // A code made only of separators, or none at all, comes back unchanged rather than
    // lower-cased.
    if (start == std::string::npos) {
        return std::string(target);
    }
    return lowered.substr(start, lowered.find('-', start) - start);
}

}  // namespace

void HistoryNativeLanguage::setRecognizerFactory(RecognizerFactory factory) {
    auto& shared = answers();
    std::lock_guard guard(shared.lock);
    shared.factory = std::move(factory);
}

bool HistoryNativeLanguage::classify(std::string_view text, std::string_view target) {
    std::size_t letters = 0;
    bool allHan = true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_NEXT works on 32-bit offsets, so the length is clamped and bytes past INT32_MAX are not
    // examined.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        // On an ill-formed sequence U8_NEXT still moves `offset` past it and sets `scalar`
        // negative, so the loop always advances and the sequence is skipped.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0 || (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK)) == 0) {
            continue;
        }
        ++letters;
        allHan = allHan && isHan(scalar);
    }
    // Text with no letter or mark, such as digits, emoji or punctuation only, is never counted as
    // native.
    if (letters == 0) {
        return false;
    }
    const auto base = baseLanguage(target);
    // A Chinese target with only Han letters is accepted even below kMinimumLetters, for example
    // two ideographs for "zh_TW".
    if (base == "zh" && allHan) {
        return true;
    }
    // Any other text needs 4 letters or marks before the recogniser is asked; "ok" for "en" is
    // false.
    if (letters < kMinimumLetters) {
        return false;
    }
    // Only the top hypothesis is requested, and it must reach probability 0.8.
    const auto hypotheses = makeRecognizer()->hypotheses(text, 1);
    if (hypotheses.empty() || hypotheses.front().probability < kMinimumProbability) {
        return false;
    }
    const auto& tag = hypotheses.front().language;
    // The tag is cut at its first hyphen, so "zh-Hant" compares as "zh". The comparison is
    // case-sensitive, against the lower-cased base.
    return tag.substr(0, tag.find('-')) == base;
}

// The NUL between target and text keeps questions apart: target "en" with text "x" hashes "en\0x",
// while target "enx" with an empty text hashes "enx\0".
bool HistoryNativeLanguage::matches(std::string_view text, std::string_view target) {
    std::string question(target);
    question += '\0';
    question += text;
    const auto key = account::historyHash(question);
    auto& shared = answers();
    {
        std::lock_guard guard(shared.lock);
        if (const auto known = shared.byQuestion.find(key); known != shared.byQuestion.end()) {
            return known->second;
        }
    }
    // Classification runs outside the lock, so two threads may classify the same question at once;
    // the later store overwrites the earlier.
    const bool answer = classify(text, target);
    std::lock_guard guard(shared.lock);
    // Once 4096 answers are held, all of them are dropped before the new one is stored, which
    // keeps the map bounded; it then restarts with one entry.
    if (shared.byQuestion.size() >= kMaximumAnswers) {
        shared.byQuestion.clear();
    }
    shared.byQuestion[key] = answer;
    return answer;
}

// Private, reached through the friend class only.
std::size_t HistoryNativeLanguage::rememberedAnswers() {
    auto& shared = answers();
    std::lock_guard guard(shared.lock);
    return shared.byQuestion.size();
}

void HistoryNativeLanguage::forgetAnswers() {
    auto& shared = answers();
    std::lock_guard guard(shared.lock);
    shared.byQuestion.clear();
}

HistoryNativeLanguage::Shown HistoryNativeLanguage::display(std::string_view original,
                                                            std::string_view translation,
                                                            std::string_view target, bool showOriginal) {
    // Only a non-empty translation can count as repeating the original. Whitespace at the ends is
    // ignored, so "Hi " and "Hi" are the same.
    const bool same =
        !translation.empty() && common::trimmedWhiteSpace(original) == common::trimmedWhiteSpace(translation);
    // Asked even when `same` already holds, so every display leaves its answer remembered.
    const bool native = matches(original, target);
    if (native || same) {
        // The original alone, whatever `showOriginal` says.
        return {std::string(original), {}};
    }
    // An empty string means "not shown" for either field.
    return {showOriginal ? std::string(original) : std::string(), std::string(translation)};
}

}  // namespace vexilo::whatsapp
