// The provider's session message, the preset voices and the cloned-voice confirmation.
#include <gtest/gtest.h>

#include "app/session/QwenSessionConfiguration.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

// Without speech the update asks for text only and names no voice, whatever the clone flag and
// preset. Speech with cloning asks for the default voice plus cloning with frequency once, and
// ignores the preset. Speech without cloning names the preset voice only when one is given.
TEST(QwenSessionConfiguration, UpdateAsksForTextSpeechAndOneVoice) {
    struct Case {
        const char* target;
        bool speech;
        bool cloneVoice;
        std::optional<std::string_view> preset;
        const char* expected;
    };
    const Case cases[] = {
        {"en", false, true, "Ethan",
         R"({"type":"session.update","session":{"output_modalities":["text"],"translation":{"language":"en"}}})"},
        {"ja", true, true, "Ethan",
         R"({"type":"session.update","session":{"output_modalities":["text","audio"],
             "translation":{"language":"ja"},"voice":"default","enable_voice_clone":true,
             "voice_clone_options":{"frequency":"once"}}})"},
        {"zh", true, false, std::nullopt,
         R"({"type":"session.update","session":{"output_modalities":["text","audio"],
             "translation":{"language":"zh"}}})"},
        {"fr", true, false, "Maia",
         R"({"type":"session.update","session":{"output_modalities":["text","audio"],
             "translation":{"language":"fr"},"voice":"Maia"}})"},
        {"de", false, false, "Maia",
         R"({"type":"session.update","session":{"output_modalities":["text"],"translation":{"language":"de"}}})"},
    };
    // The comparison is between parsed JSON values, so member order and whitespace in the expected
    // text do not matter.
    for (const auto& c : cases) {
        EXPECT_EQ(QwenSessionConfiguration::update(c.target, c.speech, c.cloneVoice, c.preset),
                  json::parse(c.expected))
            << c.target;
    }
}

// Style names match exactly: "Male" with a capital finds nothing, and neither the empty style nor
// "clone" has a preset.
TEST(QwenSessionConfiguration, PresetVoiceOfEachStyle) {
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"mature_male", "Harvey"}, {"mature_female", "Maia"}, {"male", "Ethan"},       {"default", "Tina"},
        {"Male", std::nullopt},    {"", std::nullopt},        {"clone", std::nullopt},
    };
    for (const auto& [style, voice] : cases) {
        EXPECT_EQ(QwenSessionConfiguration::presetVoice(style), voice) << style;
    }
}

// A clone counts as confirmed only when the session member is an object whose enable_voice_clone
// is boolean true and whose voice_clone_options is an object with frequency "once". An integer 1,
// a string options value, members outside session, or a non-object message all fail.
TEST(QwenSessionConfiguration, OnlyAOnceFrequencyWithCloningEnabledConfirmsTheClonedVoice) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"type":"session.updated","session":{"enable_voice_clone":true,
             "voice_clone_options":{"frequency":"once"},"voice":"default"}})",
         true},
        {R"({"type":"session.updated","session":{"enable_voice_clone":true,
             "voice_clone_options":{"frequency":"always"}}})",
         false},
        {R"({"type":"session.updated","session":{"enable_voice_clone":true}})", false},
        {R"({"type":"session.updated","session":{"enable_voice_clone":true,"voice_clone_options":"once"}})",
         false},
        {R"({"type":"session.updated","session":{"enable_voice_clone":false,
             "voice_clone_options":{"frequency":"once"}}})",
         false},
        {R"({"type":"session.updated","session":{"enable_voice_clone":1,
             "voice_clone_options":{"frequency":"once"}}})",
         false},
        {R"({"type":"session.updated","session":"enable_voice_clone"})", false},
        {R"({"type":"session.updated","enable_voice_clone":true,"voice_clone_options":{"frequency":"once"}})",
         false},
        {R"(["session"])", false},
    };
    for (const auto& [message, confirmed] : cases) {
        EXPECT_EQ(QwenSessionConfiguration::cloneAcknowledged(json::parse(message)), confirmed) << message;
    }
}

}  // namespace
}  // namespace vexilo::session
