/// \file
/// The WAV builder of the tests.
#include "WaveBuilder.h"

namespace vexilo::browserhost::testing {

// Low byte first; bits above the sixteenth are dropped.
std::string le16(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string le32(std::uint32_t value) {
    // Low half first, e.g. 0x12345678 gives the bytes 78 56 34 12.
    return le16(value & 0xFFFF) + le16(value >> 16);
}

std::string sampleBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t index = 0; index < count; ++index) {
        // (index × 7) masked to 0–63 gives 0, 7, …, 63, then 6 at index 10. Neighbouring bytes
        // differ, so reordered or truncated samples show up.
        bytes[index] = static_cast<char>((index * 7) & 0x3F);
    }
    return bytes;
}

WaveBuilder& WaveBuilder::fmt(const FormatFields& fields) {
    // Mono 16-bit gives a block of 2 bytes, and at 16,000 Hz a byte rate of 32,000; the tests'
    // 32,001 is one off that value.
    const std::uint32_t blockAlign = fields.blockAlign.value_or(fields.channels * fields.bits / 8);
    std::string body = le16(fields.audioFormat) + le16(fields.channels) + le32(fields.rate) +
                       le32(fields.byteRate.value_or(fields.rate * blockAlign)) + le16(blockAlign) +
                       le16(fields.bits) + std::string(fields.extraBytes, '\0');
    return chunk("fmt ", body);
}

WaveBuilder& WaveBuilder::chunk(std::string_view identifier, std::string_view body, bool pad) {
    chunks_ += identifier;
    chunks_ += le32(static_cast<std::uint32_t>(body.size()));
    chunks_ += body;
    // The pad byte is not counted in the chunk's size field, so an unpadded odd final chunk leaves
    // the file one byte short.
    if (pad && body.size() % 2 == 1) {
        chunks_ += '\0';
    }
    return *this;
}

WaveBuilder& WaveBuilder::trailing(std::string_view bytes) {
    chunks_ += bytes;
    return *this;
}

std::string WaveBuilder::file(std::optional<std::uint32_t> riffSize) const {
    // The RIFF size counts "WAVE" plus the chunks, i.e. the file length minus the 8 bytes of
    // "RIFF" and the size field itself.
    return "RIFF" + le32(riffSize.value_or(static_cast<std::uint32_t>(chunks_.size() + 4))) + "WAVE" +
           chunks_;
}

std::string canonicalWave(std::size_t sampleCount, std::uint32_t rate, std::uint32_t channels) {
    return WaveBuilder().fmt({.channels = channels, .rate = rate}).data(sampleBytes(sampleCount)).file();
}

}  // namespace vexilo::browserhost::testing
