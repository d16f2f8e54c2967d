/// \file
/// Grapheme clusters through ICU's character break iterator, run directly over the UTF-8 bytes so that
/// boundaries are byte offsets.
#include "common/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace vexilo::common {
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
            throw std::runtime_error(
                "ICU character break iterator unavailable");  // only when ICU data is missing
        }
        return created;
    }();
    return *iterator;
}

/// Calls `visit(start, end)` with the byte range of each cluster in order while it returns true.
template <class Visit>
void visitClusters(std::string_view text, Visit visit) {
    if (text.empty()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UText, UTextCloser> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    auto& iterator = characterIterator();
    iterator.setText(utf8.get(), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU could not read the text");
    }
    auto start = static_cast<std::size_t>(iterator.first());
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
        if (!visit(start, static_cast<std::size_t>(end))) {
            return;
        }
        start = static_cast<std::size_t>(end);
    }
}

}  // namespace

void forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit) {
    visitClusters(text,
                  [&](std::size_t start, std::size_t end) { return visit(text.substr(start, end - start)); });
}

bool graphemeCountAtMost(std::string_view text, std::size_t limit) {
    // Every cluster takes at least one byte, so short texts need no segmentation.
    if (text.size() <= limit) {
        return true;
    }
    std::size_t count = 0;
    visitClusters(text, [&](std::size_t, std::size_t) { return ++count <= limit; });
    return count <= limit;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    if (count == 0) {
        return text.substr(0, 0);
    }
    std::size_t seen = 0;
    std::size_t prefixEnd = text.size();
    visitClusters(text, [&](std::size_t, std::size_t end) {
        if (++seen < count) {
            return true;
        }
        prefixEnd = end;
        return false;
    });
    return text.substr(0, prefixEnd);
}

std::string_view graphemeSuffix(std::string_view text, std::size_t count) {
    std::size_t total = 0;
    visitClusters(text, [&](std::size_t, std::size_t) {
        ++total;
        return true;
    });
    if (total <= count) {
        return text;
    }
    return text.substr(graphemePrefix(text, total - count).size());
}

std::size_t findGrapheme(std::string_view text, std::string_view cluster) {
    std::size_t found = std::string_view::npos;
    visitClusters(text, [&](std::size_t start, std::size_t end) {
        if (text.substr(start, end - start) != cluster) {
            return true;
        }
        found = start;
        return false;
    });
    return found;
}

}  // namespace vexilo::common
