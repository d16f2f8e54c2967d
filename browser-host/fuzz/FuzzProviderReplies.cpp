/// \file
/// libFuzzer target: any bytes as the body of the application's reply to one of the host's provider requests,
/// read as the bridge client reads it (the body's object, then the reply's result), and the result read as
/// every answer the host takes from one: a translation, a recognised speech, and a voice service output with
/// the clone it names and the location of synthesised audio. Whatever a reader accepts must hold what the
/// host relies on: a non-empty text, a language of the table, and audio fetched over https from a host of
/// the result storage only.
///
/// The seeds in corpus-provider/ were written with Python's json.dumps (ensure_ascii=False), each the reply
/// body the application forwards from the account service: a translation, the failures "still translating"
/// and "quota exceeded", recognitions with an annotation array and with a single annotation, a clone's
/// creation, its "DEPLOYING" and "OK" states, a synthesis whose audio lies in the result storage and one
/// whose URL names another host.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/bridge/PlatformBridgeClient.h"
#include "browser-host/BrowserLanguages.h"
#include "browser-host/ProviderReplies.h"
#include "browser-host/VoiceClones.h"
#include "common/Json.h"
#include "common/JsonFrame.h"

namespace {

using namespace vexilo;

const browserhost::VoiceStorageHosts& storageHosts() {
    static const auto hosts = browserhost::VoiceStorageHosts::built();
    return hosts;
}

/// Only https to a lower-case ASCII host name of the storage domain that starts with the bucket prefix, with
/// neither user, password nor port.
bool isStorageLocation(const QUrl& url) {
    const auto& hosts = storageHosts();
    const QString host = url.host();
    for (const QChar character : host) {
        const char16_t unit = character.unicode();
        if (!((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'-' ||
              unit == u'.')) {
            return false;
        }
    }
    return url.isValid() && url.scheme() == "https" && url.userName().isEmpty() && url.password().isEmpty() &&
           url.port() == -1 && host.startsWith(QString::fromStdString(hosts.bucketPrefix)) &&
           host.endsWith("." + QString::fromStdString(hosts.domain));
}

void readVoiceOutput(const nlohmann::json& result) {
    const auto output = browserhost::voiceServiceOutput(result);
    if (!output) {
        return;
    }
    if (const auto voiceID = common::stringMember(*output, "voice_id")) {
        (void)browserhost::validCloneID(*voiceID);
    }
    (void)common::stringMember(*output, "status");
    if (const auto location = browserhost::synthesizedAudioLocation(*output, storageHosts())) {
        if (!isStorageLocation(*location)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reply = common::frame::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reply) {
        return 0;
    }
    const auto result = account::PlatformBridgeClient::result(std::move(*reply));
    if (!result) {
        return 0;
    }
    if (!result->is_object()) {
        std::abort();
    }
    if (const auto translation = browserhost::translatedText(*result); translation && translation->empty()) {
        std::abort();
    }
    if (const auto transcript = browserhost::recognizedTranscript(*result)) {
        if (transcript->text.empty() ||
            (transcript->language && !browserhost::BrowserLanguages::isCode(*transcript->language))) {
            std::abort();
        }
    }
    readVoiceOutput(*result);
    return 0;
}
