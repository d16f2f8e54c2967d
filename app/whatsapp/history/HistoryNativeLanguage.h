/// \file
/// Whether a message is already written in the user's language, so that it is neither translated nor shown
/// with a translation, and what a row shows of a message and its translation. Answers are remembered for the
/// whole process, per target and text; any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::whatsapp {

class HistoryNativeLanguage {
  public:
    HistoryNativeLanguage() = delete;

    static constexpr std::size_t kMaximumAnswers = 4096;
    static constexpr double kMinimumProbability = 0.8;
    static constexpr std::size_t kMinimumLetters = 4;

    /// Whether `text` counts as written in `target` ("zh", "zh_tw", "en", "pt-BR"…).
    static bool matches(std::string_view text, std::string_view target);

    struct Shown {
        std::string original;
        std::string translation;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    /// A message in the target language, or one whose translation only repeats it, shows no translation;
    /// otherwise the original shows only with `showOriginal`.
    static Shown display(std::string_view original, std::string_view translation, std::string_view target,
                         bool showOriginal);

    /// Makes the recogniser each uncached question runs on; CLD2 by default.
    using RecognizerFactory = std::function<std::shared_ptr<const platform::LanguageRecognizer>()>;
    static void setRecognizerFactory(RecognizerFactory factory);

  private:
    friend class HistoryNativeLanguageTestAccess;

    static bool classify(std::string_view text, std::string_view target);
    static std::size_t rememberedAnswers();
    static void forgetAnswers();
};

}  // namespace vexilo::whatsapp
