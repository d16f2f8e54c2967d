/*
 * Tests whether a text is already in the target language, and what a history row shows because of
 * it. ScopedFakeRecognizer installs a counting fake recogniser and an empty answer cache. Cases
 * check which texts are decided without the recogniser, how a target tag reduces to its base
 * language, and the 0.8 probability threshold. Other tests cover remembered answers, keyed by text
 * and target and cleared whole at the limit, and the display rules. The last tests use the real
 * recogniser and ask from two threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "HistoryNativeLanguageTestAccess.h"

using vexilo::platform::LanguageHypothesis;
using vexilo::whatsapp::HistoryNativeLanguage;
using vexilo::whatsapp::HistoryNativeLanguageTestAccess;
using vexilo::whatsapp::ScopedFakeRecognizer;

// Each case names the fake's hypotheses, the expected answer and whether the recogniser must be
// asked at all.
TEST(HistoryNativeLanguage, AnswersFromLettersTheHanRangesAndTheRecogniser) {
    struct Case {
        const char* name;
        std::string text;
        std::string target;
        std::vector<LanguageHypothesis> recogniser;
        bool expected;
        bool recogniserRuns;
    };
    const std::vector<LanguageHypothesis> chinese{{"zh-Hans", 0.95}};
    const std::vector<LanguageHypothesis> english{{"en", 0.9}};
    // Han text for a zh target is decided without the recogniser, and so are texts that have no
    // letters or are not UTF-8. Kana, mixed scripts and other targets go to the recogniser.
    const Case cases[] = {
        {"no letters", "12:30 👍", "zh", chinese, false, false},
        {"no letters, any target", "12:30 👍!", "en", english, false, false},
        {"three letters", "Hi!", "en", english, false, false},
        {"all Han for zh", "你好", "zh", {}, true, false},
        {"zh_TW's base is zh", "你好", "zh_TW", {}, true, false},
        {"zh_tw as the overlay spells it", "你好", "zh_tw", {}, true, false},
        {"Han Extension B", "𠀀𠀁", "zh", {}, true, false},
        {"Han for another target goes on", "你好吗呢", "ja", {{"ja", 0.9}}, true, true},
        {"kana is not Han", "こんにちは", "zh", {{"ja", 0.99}}, false, true},
        {"mixed text goes to the recogniser", "谢谢 thanks", "zh", chinese, true, true},
        {"mixed text, recogniser says English", "谢谢 thanks", "zh", english, false, true},
        {"pt-BR's base is pt", "Obrigado pela mensagem", "pt-BR", {{"pt", 0.85}}, true, true},
        {"probability 0.8 is enough", "Thanks a lot", "en", {{"en", 0.8}}, true, true},
        {"probability 0.79 is not", "Thanks a lot", "en", {{"en", 0.79}}, false, true},
        {"no hypothesis", "Thanks a lot", "en", {}, false, true},
        {"traditional Han is Han", "謝謝你們的幫忙", "zh", {}, true, false},
        {"a zh-Hant tag through the recogniser", "謝謝 ok 幫忙", "zh_tw", {{"zh-Hant", 0.9}}, true, true},
        {"an empty tag", "Thanks a lot", "en", {{"", 0.9}}, false, true},
        {"combining marks are letters", "e\u0301e\u0301", "en", english, true, true},
        {"not UTF-8", "\xff\xfe\xfd", "en", english, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case starts from an empty cache, so texts() holds only this case's
        // question.
        ScopedFakeRecognizer fake;
        fake->answer(c.recogniser);
        EXPECT_EQ(HistoryNativeLanguage::matches(c.text, c.target), c.expected);
        EXPECT_EQ(fake->texts().size(), c.recogniserRuns ? 1U : 0U);
        if (c.recogniserRuns) {
            EXPECT_EQ(fake->texts().front(), c.text) << "the whole text, not only its letters";
        }
    }
}

// Answers are remembered per text and target pair. At kMaximumAnswers the whole cache is emptied
// before a new answer is stored.
TEST(HistoryNativeLanguage, RemembersEachQuestionAndClearsWholeAtTheLimit) {
    ScopedFakeRecognizer fake;
    fake->answer({{"en", 0.9}});
    EXPECT_TRUE(HistoryNativeLanguage::matches("Good morning", "en"));
    fake->answer({{"de", 0.9}});
    // The fake now says German, but the remembered answer is returned and the fake is not asked
    // again.
    EXPECT_TRUE(HistoryNativeLanguage::matches("Good morning", "en")) << "remembered";
    EXPECT_EQ(fake->texts().size(), 1U);
    EXPECT_FALSE(HistoryNativeLanguage::matches("Good morning", "zh")) << "another target is a new question";
    EXPECT_EQ(fake->texts().size(), 2U);

    // Each distinct question adds one remembered answer until the limit is reached.
    while (HistoryNativeLanguageTestAccess::rememberedAnswers() < HistoryNativeLanguage::kMaximumAnswers) {
        HistoryNativeLanguage::matches(
            "question " + std::to_string(HistoryNativeLanguageTestAccess::rememberedAnswers()), "en");
    }
    EXPECT_EQ(HistoryNativeLanguageTestAccess::rememberedAnswers(), 4096U);
    HistoryNativeLanguage::matches("Good morning", "en");
    EXPECT_EQ(HistoryNativeLanguageTestAccess::rememberedAnswers(), 4096U)
        << "a known question stores nothing";
    // At 4096 remembered answers a new question empties the cache and stores its own answer,
    // leaving 1.
    HistoryNativeLanguage::matches("one more question", "en");
    EXPECT_EQ(HistoryNativeLanguageTestAccess::rememberedAnswers(), 1U) << "emptied, then the new answer";
}

// Shown holds the original and the translation to show, where empty means hidden. A translation
// hides when it is empty, or when the original is in the target language. With the fake saying
// English, " Hello " for zh keeps only the original. "Good evening" for zh shows the translation,
// plus the original when showOriginal is set.
TEST(HistoryNativeLanguage, DisplayShowsWhatTheRowNeeds) {
    ScopedFakeRecognizer fake;
    fake->answer({{"en", 0.95}});
    using Shown = HistoryNativeLanguage::Shown;
    struct Case {
        std::string original;
        std::string translation;
        std::string target;
        bool showOriginal;
        Shown expected;
    };
    const Case cases[] = {
        {" Hello ", "Hello", "zh", false, {" Hello ", ""}},
        {" Hello ", "Hello", "zh", true, {" Hello ", ""}},
        {" Hello ", "Hello\n", "en", true, {" Hello ", ""}},
        {"Good evening", "晚上好", "zh", false, {"", "晚上好"}},
        {"Good evening", "晚上好", "zh", true, {"Good evening", "晚上好"}},
        {"Good evening", "", "zh", true, {"Good evening", ""}},
        {"Good evening", "", "zh", false, {"", ""}},
        {"你好", "hello", "zh", false, {"你好", ""}},
        {"Good evening", "anything", "en", false, {"Good evening", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryNativeLanguage::display(c.original, c.translation, c.target, c.showOriginal),
                  c.expected)
            << c.original << " / " << c.translation << " / " << c.target << " / " << c.showOriginal;
    }
    // The cache is cleared so the next question cannot be answered from memory and must reach the
    // fake.
    HistoryNativeLanguageTestAccess::forgetAnswers();
    fake->answer({});
    const auto before = fake->texts().size();
    HistoryNativeLanguage::display("Same text here", "Same text here", "en", true);
    EXPECT_EQ(fake->texts().size(), before + 1) << "the language is asked also when the texts are the same";
}

// No fake is installed, so the default recogniser answers. The cache is cleared so answers left by
// earlier fakes are not reused.
TEST(HistoryNativeLanguage, Cld2RecognisesClearSentences) {
    HistoryNativeLanguageTestAccess::forgetAnswers();
    EXPECT_TRUE(HistoryNativeLanguage::matches(
        "The weather is lovely today, shall we go for a walk in the park?", "en"));
    EXPECT_FALSE(HistoryNativeLanguage::matches(
        "The weather is lovely today, shall we go for a walk in the park?", "zh"));
    EXPECT_TRUE(HistoryNativeLanguage::matches(
        "Hoje o tempo está ótimo, vamos dar um passeio no parque depois do almoço?", "pt-BR"));
    // The "ok" makes the text mixed, so it goes to the recogniser rather than the all-Han rule.
    EXPECT_TRUE(HistoryNativeLanguage::matches("今天天气很好，我们下午一起去公园散步吧, ok?", "zh"));
    EXPECT_FALSE(HistoryNativeLanguage::matches(
        "Il fait très beau aujourd'hui, allons nous promener dans le parc.", "en"));
}

// Each thread asks 50 distinct sentences four times each, so later asks come from the shared
// cache.
TEST(HistoryNativeLanguage, TwoThreadsAskingAtOnceGetTheSameAnswers) {
    ScopedFakeRecognizer fake;
    fake->answer({{"en", 0.9}});
    std::vector<bool> first(200);
    std::vector<bool> second(200);
    auto ask = [](std::vector<bool>& answers) {
        for (std::size_t index = 0; index < answers.size(); ++index) {
            answers[index] =
                HistoryNativeLanguage::matches("Sentence number " + std::to_string(index % 50), "en");
        }
    };
    std::thread one(ask, std::ref(first));
    std::thread two(ask, std::ref(second));
    one.join();
    two.join();
    EXPECT_EQ(first, std::vector<bool>(200, true));
    EXPECT_EQ(second, first);
    // Each thread asks the recogniser at most once per sentence, 50 apiece, so at most 100 calls.
    // The cache ends with one answer per sentence.
    EXPECT_LE(fake->texts().size(), 100U) << "each question is run at most once per thread";
    EXPECT_EQ(HistoryNativeLanguageTestAccess::rememberedAnswers(), 50U);
}
