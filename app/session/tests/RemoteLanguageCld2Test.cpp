// The other party's language decided by CLD2 itself: a completed sentence in each of the twelve languages
// gives its code; too little text gives none.
#include <gtest/gtest.h>

#include "app/session/RemoteLanguageDetection.h"

namespace vexilo::session {
namespace {

// The item id is fixed, which is harmless because each sentence below goes to its own detection.
nlohmann::json completed(const std::string& transcript) {
    return {{"type", "conversation.item.input_audio_transcription.completed"},
            {"item_id", "item"},
            {"transcript", transcript}};
}

// A new RemoteLanguageDetection per sentence keeps one language's decision from acting as the
// standing choice that a later sentence must outvote. The sentence is streamed into the failure
// message.
TEST(RemoteLanguageCld2Test, OneSentenceInEachLanguageGivesItsCode) {
    const std::vector<std::pair<std::string, std::string>> sentences = {
        {"en", "Could you please send me the contract before the meeting tomorrow morning?"},
        {"zh", "我们明天上午开会之前，请你把合同发给我，谢谢你的帮助。"},
        {"ja", "明日の朝の会議の前に、契約書を送っていただけますか。よろしくお願いします。"},
        {"ko", "내일 아침 회의 전에 계약서를 보내 주실 수 있을까요? 정말 감사합니다."},
        {"fr", "Pourriez-vous m'envoyer le contrat avant la réunion de demain matin, s'il vous plaît ?"},
        {"de", "Könnten Sie mir bitte den Vertrag vor der Besprechung morgen früh schicken?"},
        {"es", "¿Podría enviarme el contrato antes de la reunión de mañana por la mañana, por favor?"},
        {"pt", "Você poderia me enviar o contrato antes da reunião de amanhã de manhã, por favor?"},
        {"ru", "Не могли бы вы прислать мне договор до завтрашней утренней встречи, пожалуйста?"},
        {"ar", "هل يمكنك أن ترسل لي العقد قبل الاجتماع صباح الغد من فضلك؟ شكرا جزيلا لك."},
        {"vi", "Bạn có thể gửi cho tôi hợp đồng trước cuộc họp sáng mai được không? Cảm ơn bạn rất nhiều."},
        {"th", "คุณช่วยส่งสัญญาให้ฉันก่อนการประชุมพรุ่งนี้เช้าได้ไหม ขอบคุณมากนะคะ"},
    };
    // Only the recogniser is shared; it is const and keeps no per-sentence state in this test.
    const platform::Cld2LanguageRecognizer recognizer;
    for (const auto& [code, sentence] : sentences) {
        RemoteLanguageDetection detection;
        EXPECT_EQ(detection.observe(completed(sentence), recognizer), code) << sentence;
    }
}

// "ok ok ok" has 6 letters, which passes the completed-item minimum of 4 shown in the rules test,
// so the empty result here rests on the real recogniser's answer.
TEST(RemoteLanguageCld2Test, RepeatedShortWordsGiveNone) {
    const platform::Cld2LanguageRecognizer recognizer;
    RemoteLanguageDetection detection;
    EXPECT_EQ(detection.observe(completed("ok ok ok"), recognizer), std::nullopt);
}

}  // namespace
}  // namespace vexilo::session
