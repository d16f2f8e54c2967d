/// \file
/// Grapheme clusters through ICU's character break iterator, run directly over the UTF-8 bytes so that
/// boundaries are byte offsets.
#include "account/client/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace vexilo::account {
namespace {

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

/// One iterator per thread: creating one loads ICU's rules, and an iterator is not thread-safe.
icu::BreakIterator& characterIterator() {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error("ICU character break iterator unavailable");  // only when ICU data is missing
        }
        return created;
    }();
    return *iterator;
}

}  // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    if (text.empty()) {
        return clusters;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UText, UTextCloser> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    auto& iterator = characterIterator();
    iterator.setText(utf8.get(), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU could not read the text");
    }
    std::size_t start = static_cast<std::size_t>(iterator.first());
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
        clusters.push_back(text.substr(start, static_cast<std::size_t>(end) - start));
        start = static_cast<std::size_t>(end);
    }
    return clusters;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    const auto clusters = graphemeClusters(text);
    if (clusters.size() <= count) {
        return text;
    }
    return text.substr(0, static_cast<std::size_t>(clusters[count].data() - text.data()));
}

}  // namespace vexilo::account
