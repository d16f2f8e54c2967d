/// \file
/// Voice notes made at test time: exact-length WAV tones by sox, their encodings in the other kinds WhatsApp
/// keeps by ffmpeg and opusenc, and what the tests read back of the segments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vexilo::whatsapp::testing {

/// Runs a fixture tool; a failure throws, so the test (or benchmark) using the fixture fails with its output.
inline void runTool(std::vector<std::string> arguments) {
    const auto finished = vexilo::testing::runToEnd(arguments);
    if (finished.status != 0) {
        throw std::runtime_error(arguments[0] + " failed: " + finished.errors);
    }
}

/// A 16-bit WAV of exactly `frames` frames of a tone.
inline std::filesystem::path toneWAV(const std::filesystem::path& file, int rate, int channels,
                                     std::int64_t frames) {
    // The null input gets the rate and channels too, or sox counts the frames at its own 48 kHz and
    // resamples.
    const auto rateText = std::to_string(rate);
    const auto channelText = std::to_string(channels);
    std::vector<std::string> arguments{"/usr/bin/sox", "-r", rateText,     "-c", channelText,
                                       "-n",           "-r", rateText,     "-c", channelText,
                                       "-b",           "16", file.string()};
    // One second (a whole number of the tone's periods) repeated and cut to the length: the sine computed for
    // each of a twenty-minute note's frames took seconds.
    const auto repeats = std::to_string((frames + rate - 1) / rate - 1);
    const auto length = std::to_string(frames) + "s";
    arguments.insert(arguments.end(), {"synth", rateText + "s", "sine", "440", "vol", "0.3", "repeat",
                                       repeats, "trim", "0", length});
    runTool(arguments);
    return file;
}

/// `source` encoded by ffmpeg with the given codec options; the container follows the name's extension.
inline std::filesystem::path encoded(const std::filesystem::path& source, const std::filesystem::path& file,
                                     const std::vector<std::string>& codec) {
    std::vector<std::string> arguments{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                       source.string()};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.push_back(file.string());
    runTool(arguments);
    return file;
}

/// `source` as an Ogg Opus note, the way WhatsApp's own notes come; by default with the fastest encoder
/// setting, which the tests want, and with opusenc's usual one (10) where the decoding's cost is measured.
inline std::filesystem::path opusNote(const std::filesystem::path& source, const std::filesystem::path& file,
                                      int complexity = 0) {
    runTool({"/usr/bin/opusenc", "--quiet", "--comp", std::to_string(complexity), source.string(),
             file.string()});
    return file;
}

/// The sample frames of a 16-bit mono segment: its bytes after the 44-byte header, two a frame.
inline std::int64_t segmentFrames(const std::filesystem::path& segment) {
    return (static_cast<std::int64_t>(std::filesystem::file_size(segment)) - 44) / 2;
}

inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

}  // namespace vexilo::whatsapp::testing
