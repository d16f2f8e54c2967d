/// \file
/// What tests arrange of the native-language answers: a counting recogniser and an empty answer cache.
#pragma once

#include <memory>

#include "app/whatsapp/history/HistoryNativeLanguage.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::whatsapp {

class HistoryNativeLanguageTestAccess {
  public:
    static std::size_t rememberedAnswers() { return HistoryNativeLanguage::rememberedAnswers(); }
    static void forgetAnswers() { HistoryNativeLanguage::forgetAnswers(); }
    static bool classify(std::string_view text, std::string_view target) {
        return HistoryNativeLanguage::classify(text, target);
    }
};

/// For its lifetime every question is answered by one fake recogniser, from an empty answer cache.
class ScopedFakeRecognizer {
  public:
    ScopedFakeRecognizer() {
        HistoryNativeLanguageTestAccess::forgetAnswers();
        HistoryNativeLanguage::setRecognizerFactory([fake = fake_] { return fake; });
    }
    ~ScopedFakeRecognizer() {
        HistoryNativeLanguage::setRecognizerFactory({});
        HistoryNativeLanguageTestAccess::forgetAnswers();
    }
    ScopedFakeRecognizer(const ScopedFakeRecognizer&) = delete;
    ScopedFakeRecognizer& operator=(const ScopedFakeRecognizer&) = delete;

    platform::FakeLanguageRecognizer& operator*() { return *fake_; }
    platform::FakeLanguageRecognizer* operator->() { return fake_.get(); }

  private:
    std::shared_ptr<platform::FakeLanguageRecognizer> fake_ =
        std::make_shared<platform::FakeLanguageRecognizer>();
};

}  // namespace vexilo::whatsapp
