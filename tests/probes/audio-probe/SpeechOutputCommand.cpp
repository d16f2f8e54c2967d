/// \file
/// Reads stdin packet by packet and appends each to the output, paced by the packets' own length unless
/// asked for a burst.
#include "SpeechOutputCommand.h"

#include <QByteArray>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/media/outputs/CallAudioOutput.h"
#include "app/media/outputs/SpeechPreview.h"

namespace {

// Accepts only when the whole text is consumed, so "10x" and "" both fail.
template <class Number>
bool parseNumber(const std::string& text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

/// Calls `append` with each packet of stdin; between packets it waits for the packet's duration.
template <class Append>
void appendStdin(const SpeechOutputRequest& request, Append append) {
    // The default is a tenth of a second of 16-bit samples: rate / 10 samples × 2 bytes, e.g.
    // 16000 Hz gives 3200 bytes.
    const long packetBytes = request.packetBytes > 0 ? request.packetBytes : request.rate / 10 * 2;
    // Each packet sleeps until a point measured from one fixed start, not for its own length, so
    // time spent in append() does not pile up as drift.
    const auto started = std::chrono::steady_clock::now();
    double playedSeconds = 0;
    QByteArray packet(packetBytes, Qt::Uninitialized);
    for (;;) {
        // The last read may be short and is passed on at its real length; a read of 0 (end of
        // input or an error) ends the loop.
        const std::size_t read = std::fread(packet.data(), 1, static_cast<std::size_t>(packetBytes), stdin);
        if (read == 0) {
            return;
        }
        append(QByteArray(packet.constData(), static_cast<qsizetype>(read)));
        if (!request.burst) {
            // Bytes / 2 gives samples of mono s16le, and samples / rate gives seconds; e.g. 3200
            // bytes at 16000 Hz adds 0.1 s.
            playedSeconds += static_cast<double>(read) / 2 / request.rate;
            std::this_thread::sleep_until(started + std::chrono::duration<double>(playedSeconds));
        }
    }
}

void linger(const SpeechOutputRequest& request) {
    std::this_thread::sleep_for(std::chrono::duration<double>(request.lingerSeconds));
}

}  // namespace

std::optional<SpeechOutputRequest> parseSpeechOutput(int argc, char** argv) {
    SpeechOutputRequest request;
    bool haveRate = false;
    // Starts after the program name and the command word. Only --burst stands alone; every other
    // option takes the next argument. An unknown option leaves valid false and fails. A repeated
    // option keeps its last value.
    for (int index = 2; index < argc; ++index) {
        const std::string option = argv[index];
        if (option == "--burst") {
            request.burst = true;
            continue;
        }
        if (index + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[++index];
        bool valid = false;
        if (option == "--rate") {
            valid = haveRate = parseNumber(value, request.rate) && request.rate > 0;
        } else if (option == "--packet-bytes") {
            valid = parseNumber(value, request.packetBytes) && request.packetBytes > 0;
        } else if (option == "--linger") {
            valid = parseNumber(value, request.lingerSeconds) && request.lingerSeconds >= 0;
        }
        if (!valid) {
            return std::nullopt;
        }
    }
    // The rate is required, and without --packet-bytes it must be at least 10 so the default
    // packet is not 0 bytes.
    if (!haveRate || (request.packetBytes == 0 && request.rate < 10)) {
        return std::nullopt;
    }
    return request;
}

int playThroughCallOutput(const SpeechOutputRequest& request) {
    // Serialises the status lines written to stdout by the callback.
    std::mutex printing;
    vexilo::media::CallAudioOutput output;
    output.setOnStatus([&printing](const std::string& text) {
        std::lock_guard lock(printing);
        std::cout << text << std::endl;
    });
    appendStdin(request, [&](const QByteArray& packet) { output.append(packet, request.rate); });
    // Waiting before stop() gives the queued audio time to play; waitUntilIdle() then returns
    // after the output's remaining work.
    linger(request);
    output.stop();
    output.waitUntilIdle();
    return 0;
}

int playThroughPreview(const SpeechOutputRequest& request) {
    const auto preview = vexilo::media::SpeechPreview::make();
    appendStdin(request, [&](const QByteArray& packet) { preview->append(packet, request.rate); });
    linger(request);
    preview->stop();
    preview->waitUntilIdle();
    return 0;
}
