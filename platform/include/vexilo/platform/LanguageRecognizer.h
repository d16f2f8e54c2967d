/// \file
/// Guessing which language a text is written in: hypotheses with their probabilities, most probable first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::platform {

struct LanguageHypothesis {
    /// An ISO-style language tag: "en", "ja", "he"; Chinese as "zh-Hans" or "zh-Hant".
    std::string language;
    /// From 0 to 1.
    double probability = 0;
    bool operator==(const LanguageHypothesis&) const = default;
};

/// Safe to call from any thread; keeps nothing between calls.
class LanguageRecognizer {
  public:
    virtual ~LanguageRecognizer() = default;
    /// At most `maximum` hypotheses for the UTF-8 `text`, most probable first; none when the language cannot
    /// be told (too little text, no known language, text that is not UTF-8).
    virtual std::vector<LanguageHypothesis> hypotheses(std::string_view text, std::size_t maximum) const = 0;
};

/// The recogniser of Linux programs: CLD2 (Compact Language Detector 2, Debian's libcld2).
class Cld2LanguageRecognizer final : public LanguageRecognizer {
  public:
    /// CLD2's percentages as probabilities; nothing when CLD2 calls its own answer unreliable.
    std::vector<LanguageHypothesis> hypotheses(std::string_view text, std::size_t maximum) const override;
};

}  // namespace vexilo::platform
