/// \file
/// The WAV parsers and the writer. Offsets and sizes are 64-bit and every
/// chunk size is checked against the bytes left before anything is read, so no input reads past the end.
#include "common/WaveAudio.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vexilo::common {
namespace {

constexpr std::uint64_t kHeaderBytes = 44;
constexpr std::uint64_t kChunkHeaderBytes = 8;

/// The file's bytes; with a streaming header the two size fields read as the sizes they stand for, so the
/// caller's bytes are never changed or copied.
class WaveBytes {
  public:
    WaveBytes(std::string_view file, bool streaming) : file_(file), streaming_(streaming) {}

    std::uint64_t size() const { return file_.size(); }
    std::string_view text(std::uint64_t offset, std::uint64_t length) const {
        return file_.substr(offset, length);
    }
    std::uint64_t u16(std::uint64_t offset) const { return byte(offset) | byte(offset + 1) << 8; }
    std::uint64_t u32(std::uint64_t offset) const {
        if (streaming_ && offset == 4) {
            return size() - 8;
        }
        if (streaming_ && offset == 40) {
            return size() - kHeaderBytes;
        }
        return u16(offset) | u16(offset + 2) << 16;
    }

  private:
    std::uint64_t byte(std::uint64_t offset) const { return static_cast<unsigned char>(file_[offset]); }

    std::string_view file_;
    bool streaming_;
};

/// Whether the file starts with the fixed header of a stream whose sizes were unknown when it was written.
bool hasStreamingHeader(std::string_view file) {
    using namespace std::string_view_literals;
    return file.size() >= kHeaderBytes && file.substr(4, 4) == "\xBF\xFF\xFF\x7F"sv &&
           file.substr(12, 8) == "fmt \x10\x00\x00\x00"sv && file.substr(36, 4) == "data"sv &&
           file.substr(40, 4) == "\x9B\xFF\xFF\x7F"sv;
}

bool hasRiffWaveHeader(const WaveBytes& bytes) {
    return bytes.size() >= kHeaderBytes && bytes.text(0, 4) == "RIFF" && bytes.text(8, 4) == "WAVE";
}

/// A negative limit accepts nothing longer than zero seconds.
std::uint64_t wholeSeconds(std::chrono::seconds longest) {
    return static_cast<std::uint64_t>(std::max<std::chrono::seconds::rep>(longest.count(), 0));
}

struct Format {
    std::uint64_t channels = 0;
    std::uint64_t rate = 0;
    std::uint64_t byteRate = 0;
};

/// The format fields of a "fmt " body of at least 16 bytes, checked in their fixed order.
std::optional<Format> pcmFormat(const WaveBytes& bytes, std::uint64_t body) {
    const std::uint64_t channels = bytes.u16(body + 2);
    const std::uint64_t rate = bytes.u32(body + 4);
    if (bytes.u16(body) != 1 || (channels != 1 && channels != 2) || rate < 8'000 || rate > 96'000 ||
        bytes.u16(body + 14) != 16 || bytes.u32(body + 8) != channels * 2 * rate ||
        bytes.u16(body + 12) != channels * 2) {
        return std::nullopt;
    }
    return Format{channels, rate, channels * 2 * rate};
}

/// Walks the chunks after the RIFF header while a whole chunk header remains, calling
/// `visit(identifier, bodyOffset, bodySize)` for each; stops with nothing when a size overruns the file or
/// `visit` refuses. Returns the position after the last chunk.
template <class Visit>
std::optional<std::uint64_t> walkChunks(const WaveBytes& bytes, Visit&& visit) {
    std::uint64_t position = 12;
    while (position + kChunkHeaderBytes <= bytes.size()) {
        const std::string_view identifier = bytes.text(position, 4);
        const std::uint64_t size = bytes.u32(position + 4);
        const std::uint64_t body = position + kChunkHeaderBytes;
        if (size > bytes.size() - body || !visit(identifier, body, size)) {
            return std::nullopt;
        }
        position = body + size + (size % 2);
    }
    return position;
}

}  // namespace

std::optional<PcmWave> pcmWave(std::string_view file, std::chrono::seconds longest,
                               bool allowStreamingHeader) {
    const WaveBytes bytes(file, allowStreamingHeader && hasStreamingHeader(file));
    if (!hasRiffWaveHeader(bytes) || bytes.u32(4) != bytes.size() - 8) {
        return std::nullopt;
    }
    std::optional<Format> format;
    std::string samples;
    const auto end =
        walkChunks(bytes, [&](std::string_view identifier, std::uint64_t body, std::uint64_t size) {
            if (identifier == "fmt ") {
                if (size < 16 || format) {
                    return false;
                }
                format = pcmFormat(bytes, body);
                return format.has_value();
            }
            if (identifier == "data") {
                samples.append(bytes.text(body, size));
            }
            return true;
        });
    if (!end || *end != bytes.size() || !format || samples.empty() ||
        samples.size() % (format->channels * 2) != 0 ||
        samples.size() > format->byteRate * wholeSeconds(longest)) {
        return std::nullopt;
    }
    return PcmWave{static_cast<int>(format->rate), static_cast<int>(format->channels), std::move(samples)};
}

Expected<void, WaveFault> validateWave(std::string_view file, std::chrono::seconds longest) {
    const WaveBytes bytes(file, false);
    if (!hasRiffWaveHeader(bytes)) {
        return Unexpected{WaveFault::notPcm};
    }
    std::uint64_t byteRate = 0;
    std::uint64_t dataBytes = 0;
    const auto end =
        walkChunks(bytes, [&](std::string_view identifier, std::uint64_t body, std::uint64_t size) {
            if (identifier == "fmt ") {
                const auto format = size >= 16 ? pcmFormat(bytes, body) : std::nullopt;
                byteRate = format ? format->byteRate : byteRate;
                return format.has_value();
            }
            if (identifier == "data") {
                dataBytes += size;
            }
            return true;
        });
    if (!end || byteRate == 0 || dataBytes == 0) {
        return Unexpected{WaveFault::notPcm};
    }
    if (static_cast<double>(dataBytes) / static_cast<double>(byteRate) >
        static_cast<double>(wholeSeconds(longest))) {
        return Unexpected{WaveFault::tooLong};
    }
    return {};
}

std::string waveHeader(std::uint32_t sampleBytes, int rate, int channels) {
    std::string header;
    header.reserve(kHeaderBytes);
    const auto append16 = [&](std::uint32_t value) {
        header.push_back(static_cast<char>(value & 0xFF));
        header.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    const auto append32 = [&](std::uint32_t value) {
        append16(value & 0xFFFF);
        append16(value >> 16);
    };
    const auto unsignedRate = static_cast<std::uint32_t>(rate);
    const auto unsignedChannels = static_cast<std::uint32_t>(channels);
    header += "RIFF";
    append32(sampleBytes + 36);
    header += "WAVEfmt ";
    append32(16);
    append16(1);
    append16(unsignedChannels);
    append32(unsignedRate);
    append32(unsignedRate * unsignedChannels * 2);
    append16(unsignedChannels * 2);
    append16(16);
    header += "data";
    append32(sampleBytes);
    return header;
}

std::string wave(std::string_view samples, int rate, int channels) {
    std::string file = waveHeader(static_cast<std::uint32_t>(samples.size()), rate, channels);
    file.append(samples);
    return file;
}

}  // namespace vexilo::common
