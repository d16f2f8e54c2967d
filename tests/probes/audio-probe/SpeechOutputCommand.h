/// \file
/// The probe's call-output and preview commands: speech from stdin through one of the outputs.
#pragma once

#include <optional>

struct SpeechOutputRequest {
    int rate = 0;
    long packetBytes = 0;  ///< 0: 100 ms at the rate
    bool burst = false;
    double lingerSeconds = 1;
};

/// The options after the command word, or nothing when they are not usable.
std::optional<SpeechOutputRequest> parseSpeechOutput(int argc, char** argv);
int playThroughCallOutput(const SpeechOutputRequest& request);
int playThroughPreview(const SpeechOutputRequest& request);
