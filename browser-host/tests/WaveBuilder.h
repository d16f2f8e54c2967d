/// \file
/// Small WAV files built chunk by chunk for the parser tests, the fuzzer's seeds and the voice tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexilo::browserhost::testing {

/// Little-endian fields.
std::string le16(std::uint32_t value);
std::string le32(std::uint32_t value);

/// `count` bytes of a quiet ramp, so samples are told apart.
std::string sampleBytes(std::size_t count);

struct FormatFields {
    std::uint32_t audioFormat = 1;
    std::uint32_t channels = 1;
    std::uint32_t rate = 16'000;
    std::uint32_t bits = 16;
    /// Derived from the fields above when absent.
    std::optional<std::uint32_t> byteRate = std::nullopt;
    std::optional<std::uint32_t> blockAlign = std::nullopt;
    /// Bytes after the 16 read ones.
    std::size_t extraBytes = 0;
};

class WaveBuilder {
  public:
    WaveBuilder& fmt(const FormatFields& fields = {});
    WaveBuilder& data(std::string_view samples) { return chunk("data", samples); }
    /// Any chunk; an odd body gets its pad byte unless `pad` is false.
    WaveBuilder& chunk(std::string_view identifier, std::string_view body, bool pad = true);
    /// Raw bytes after the chunks.
    WaveBuilder& trailing(std::string_view bytes);
    /// The file; the RIFF size describes it exactly unless `riffSize` is given.
    std::string file(std::optional<std::uint32_t> riffSize = std::nullopt) const;

  private:
    std::string chunks_;
};

/// A canonical 16-bit PCM file of `sampleCount` bytes.
std::string canonicalWave(std::size_t sampleCount, std::uint32_t rate = 16'000, std::uint32_t channels = 1);

}  // namespace vexilo::browserhost::testing
