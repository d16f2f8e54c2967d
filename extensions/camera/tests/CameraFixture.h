/// \file
/// The camera's objects registered with a fake host, and pictures to push, for the camera tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vexilo/camera/FakeCameraHost.h"
#include "vexilo/camera/TranslatorProvider.h"

namespace vexilo::camera::testing {

/// A picture of one colour (B, G, R, A bytes).
inline media::PixelBuffer picture(int width, int height, std::array<std::uint8_t, 4> colour,
                                  std::uint32_t format = media::kPixelFormatBGRA) {
    auto buffer = media::PixelBuffer::allocate(width, height, format);
    const int pixelBytes = media::PixelBuffer::bytesPerPixel(format);
    for (std::size_t index = 0; index < buffer->bytes->size(); ++index) {
        (*buffer->bytes)[index] = colour[index % static_cast<std::size_t>(pixelBytes)];
    }
    return *buffer;
}

/// Whether every pixel of `buffer` is `colour`.
inline bool isAll(const media::PixelBuffer& buffer, std::array<std::uint8_t, 4> colour) {
    for (int y = 0; y < buffer.height; ++y) {
        const std::uint8_t* row = buffer.row(y);
        for (int x = 0; x < buffer.width * 4; ++x) {
            if (row[x] != colour[static_cast<std::size_t>(x % 4)]) {
                return false;
            }
        }
    }
    return true;
}

inline constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 0xFF};
inline constexpr std::array<std::uint8_t, 4> kOrange{0x20, 0x80, 0xF0, 0xFF};

class CameraFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = TranslatorProvider::create(host);
        ASSERT_TRUE(created) << created.error().message();
        provider = std::move(*created);
        output = host.stream(TranslatorStream::kIdentifier);
        sink = host.stream(TranslatorInput::kIdentifier);
        ASSERT_NE(output, nullptr);
        ASSERT_NE(sink, nullptr);
    }

    TranslatorInput& input() { return provider->camera().input(); }
    TranslatorStream& video() { return provider->camera().video(); }

    /// Authorises and starts `client` on the sink.
    void startClient(std::uint64_t client) {
        host.authorize(client);
        ASSERT_TRUE(input().authorizedToStartStream(CameraClient{client}));
        ASSERT_TRUE(input().startStream());
    }

    /// Completes the oldest pull with `sample` and waits until the sink has handled it.
    void completePull(PulledSample sample) {
        ASSERT_GT(sink->pendingPulls(), 0U);
        sink->takePull().completion(std::move(sample));
        static_cast<void>(input().state());  // the completion moved to the sink's queue; this waits for it
    }

    static PulledSample frame(media::PixelBuffer image, std::uint64_t sequence = 1, bool more = false) {
        PulledSample pulled;
        pulled.sample = SampleBuffer{std::move(image), kThirtiethOfASecond, 0};
        pulled.sequenceNumber = sequence;
        pulled.moreBuffers = more;
        return pulled;
    }

    /// The output stream's picture at its next tick (the timer fired once more).
    std::optional<media::PixelBuffer> nextTick() {
        const auto before = output->sent().size();
        host.fireTimers();
        const auto sent = output->sent();
        if (sent.size() == before) {
            return std::nullopt;
        }
        return sent.back().sample.image;
    }

    FakeCameraHost host;
    std::unique_ptr<TranslatorProvider> provider;
    FakeHostStream* output = nullptr;
    FakeHostStream* sink = nullptr;
};

}  // namespace vexilo::camera::testing
