/// \file
/// translate: one recording through the speech translation on the process's network thread, with the
/// real clock; optionally cancelled a while after the provider's connection opened (counted from the open, so
/// a slow connection does not turn the cancellation of an upload into one of the connecting).
#include <QFile>
#include <QTimer>
#include <stdexcept>

#include "BrowserVoiceProbe.h"

namespace vexilo::probe {

QCoro::Task<int> runTranslate(ProbeOptions options) {
    QFile input(QString::fromStdString(*options.text("--pcm")));
    if (!input.open(QIODevice::ReadOnly)) {
        throw std::invalid_argument("--pcm cannot be read");
    }
    const QByteArray pcm = input.readAll();
    const auto cancelAfter = options.positive("--cancel-after", 0);
    if (!cancelAfter) {
        throw std::invalid_argument("--cancel-after must be a number of seconds");
    }

    const auto cancellation = std::make_shared<browser::SpeechCancellation>();
    QTimer cancelling;
    cancelling.setSingleShot(true);
    QObject::connect(&cancelling, &QTimer::timeout, [cancellation] { cancellation->cancel(); });
    std::function<void()> afterConnected;
    if (*cancelAfter > 0) {
        afterConnected = [&cancelling, milliseconds = static_cast<int>(*cancelAfter * 1000)] {
            cancelling.start(milliseconds);
        };
    }
    browser::BrowserSpeechTranslation speech(reportingRealtime(options, std::move(afterConnected)),
                                             endpointOf(options));
    auto translating = speech.translate(pcm, *options.text("--style"), cancellation);
    const auto result = co_await std::move(translating);
    if (!result) {
        printLine(errorLine(result.error()));
        co_return 1;
    }
    if (const auto out = options.text("--out")) {
        QFile file(QString::fromStdString(*out));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(result->data(), static_cast<qint64>(result->size())) !=
                static_cast<qint64>(result->size())) {
            throw std::invalid_argument("--out cannot be written");
        }
    }
    printLine({{"wav_bytes", result->size()}});
    co_return 0;
}

}  // namespace vexilo::probe
