// The provider's realtime events, one per line of the input, read as the live session and the browser's voice
// messages read them: the message reader, its type, text and audio tests, the clone and language checks of
// "session.updated", the error code of "error", and the session's provider state detecting the other party's
// language (with CLD2) over the whole sequence of one session.
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/browser/voice/BrowserSpeechTranslation.h"
#include "app/session/ProviderMessages.h"
#include "app/session/QwenSessionConfiguration.h"
#include "app/session/RealtimeProviderState.h"
#include "vexilo/platform/LanguageRecognizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexilo;
    using session::ProviderMessages;
    static const platform::Cld2LanguageRecognizer recognizer;
    static session::RealtimeProviderState state;
    const std::uint64_t token = state.beginStart(session::TransportSettings{}, session::LocalConfiguration{});

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        const auto event =
            ProviderMessages::read(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
        if (!event) {
            continue;
        }
        const std::string type = ProviderMessages::type(*event);
        (void)ProviderMessages::isText(type);
        (void)ProviderMessages::audioDelta(*event);
        (void)session::QwenSessionConfiguration::cloneAcknowledged(*event);
        (void)browser::BrowserSpeechTranslation::confirmsEnglish(*event);
        (void)browser::BrowserSpeechTranslation::providerCode(*event);
        (void)state.detectLanguage(*event, token, recognizer);
    }
    (void)state.beginStop();
    state.finishStop();
    return 0;
}
