/// \file
/// vexilo-video-probe: the video side from the command line, for tests and by hand.
///   compose --in IMAGE --scene FILE --out PNG [--size WxH] [--rgb24]
///       letterboxes IMAGE (as BGRA, or packed 24-bit BGR with --rgb24) into WxH (default 1280x720) with the
///       scene's captions; prints {"lastRenderedLineCount": n}
///   channel-publish --file F [--bgra B,G,R,A] [--stride N] [--count N] [--interval MS]
///       publishes frames of one colour (default opaque black) in rows of N bytes; prints
///       {"published": bool, "droppedWrites": n} per frame
///   channel-read --file F [--max-age NS]
///       prints {"frame": false} or {"frame": true, "first": [b,g,r,a], "last": [b,g,r,a]}
///   camera [--id ID] [--seconds S]
///       captures the camera S seconds (default 2); prints {"frames": n}
/// Every failure prints {"error": text} and exits 1; bad usage exits 2.
#include <QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ProbeOptions.h"
#include "app/media/NativeMedia.h"
#include "app/media/compositor/VideoCompositor.h"
#include "frames/SharedFrameChannel.h"
#include "vexilo/platform/Clock.h"

namespace {

using nlohmann::json;
using vexilo::media::PixelBuffer;
using vexilo::media::SharedFrameChannel;
using vexilo::probe::ProbeOptions;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Each result is one compact JSON line. Invalid UTF-8 in text is replaced rather than making dump
// throw.
void print(const json& line) {
    std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

// Prints the error line and returns kFailure, so callers can return its result directly.
int fail(const std::string& text) {
    print({{"error", text}});
    return kFailure;
}

/// `image` as a pixel buffer: BGRA, or packed BGR rows (padded to 4 bytes, as QImage keeps them).
PixelBuffer bufferOf(const QImage& image, bool packedBgr) {
    const QImage converted =
        image.convertToFormat(packedBgr ? QImage::Format_BGR888 : QImage::Format_ARGB32_Premultiplied);
    // sizeInBytes counts every row with its padding, which is why bytesPerLine, not width times
    // pixel size, is the stride. For example, a 3-pixel-wide BGR888 image has 9 pixel bytes per
    // row, padded to 12.
    const auto bytes = static_cast<std::size_t>(converted.sizeInBytes());
    auto buffer =
        PixelBuffer{converted.width(), converted.height(), static_cast<int>(converted.bytesPerLine()),
                    packedBgr ? vexilo::media::kPixelFormatBGR24 : vexilo::media::kPixelFormatBGRA,
                    std::make_shared<std::vector<std::uint8_t>>(bytes)};
    // The pixels are copied into storage the PixelBuffer shares, so the buffer stays valid after
    // converted is gone.
    std::copy_n(converted.constBits(), bytes, buffer.bytes->data());
    return buffer;
}

int compose(const ProbeOptions& options) {
    // numberList splits --size on 'x' with 100000 as its limit. Anything but exactly two numbers
    // is bad usage.
    const auto size = vexilo::probe::numberList(options.text("--size").value_or("1280x720"), 'x', 100000);
    if (!size || size->size() != 2) {
        return kUsageError;
    }
    const QImage image(QString::fromStdString(*options.text("--in")));
    if (image.isNull()) {
        return fail("cannot read the image " + *options.text("--in"));
    }
    QFile sceneFile(QString::fromStdString(*options.text("--scene")));
    if (!sceneFile.open(QIODevice::ReadOnly)) {
        return fail("cannot read the scene " + *options.text("--scene"));
    }
    const QByteArray scene = sceneFile.readAll();
    // The compositor works at the requested size, whatever the size of the input image.
    vexilo::media::VideoCompositor compositor((*size)[0], (*size)[1]);
    const auto output =
        compositor.render(bufferOf(image, options.flag("--rgb24")),
                          std::string_view(scene.constData(), static_cast<std::size_t>(scene.size())));
    // A render error is turned into text by describe and reported as a failure.
    if (!output) {
        return fail(vexilo::media::describe(output.error()));
    }
    // The output is read as premultiplied ARGB32 with its own row stride. This QImage wraps
    // output's bytes without copying, so output must outlive the save.
    const QImage rendered(output->bytes->data(), output->width, output->height, output->bytesPerRow,
                          QImage::Format_ARGB32_Premultiplied);
    if (!rendered.save(QString::fromStdString(*options.text("--out")), "PNG")) {
        return fail("cannot write " + *options.text("--out"));
    }
    // Read after render, so the count belongs to this scene.
    print({{"lastRenderedLineCount", compositor.lastRenderedLineCount()}});
    return 0;
}

int publish(const ProbeOptions& options) {
    // --bgra is four comma-separated numbers with 255 as numberList's limit; the default is opaque
    // black.
    const auto colour = vexilo::probe::numberList(options.text("--bgra").value_or("0,0,0,255"), ',', 255);
    // The stride defaults to the channel's own bytesPerRow but may be anything from 1 to 1<<20
    // bytes, so published rows can differ from the channel's row size.
    const auto stride = options.number("--stride", SharedFrameChannel::bytesPerRow, 1, 1 << 20);
    const auto count = options.number("--count", 1, 1, 1'000'000);
    const auto interval = options.number("--interval", 0, 0, 3'600'000);
    // A missing, unparsable or out-of-range number, or a colour with other than four parts, is bad
    // usage.
    if (!colour || colour->size() != 4 || !stride || !count || !interval) {
        return kUsageError;
    }
    auto channel = SharedFrameChannel::open(*options.text("--file"), true);
    if (!channel) {
        return fail(channel.error().description());
    }
    // The frame always has the channel's width and height; only the stride varies, and the buffer
    // holds stride times height bytes.
    PixelBuffer frame{SharedFrameChannel::width, SharedFrameChannel::height, static_cast<int>(*stride),
                      vexilo::media::kPixelFormatBGRA,
                      std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(*stride) *
                                                                  SharedFrameChannel::height)};
    // Each byte takes the colour component at its index modulo 4, so rows start with B only when
    // the stride is a multiple of 4. With stride 6, for example, the second row starts at byte 6,
    // which gets R.
    for (std::size_t index = 0; index < frame.bytes->size(); ++index) {
        (*frame.bytes)[index] = static_cast<std::uint8_t>((*colour)[index % 4]);
    }
    // The same frame is published count times, with the interval slept between publishes and never
    // before the first.
    for (long long published = 0; published < *count; ++published) {
        if (published > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*interval));
        }
        const auto written = (*channel)->publish(frame);
        if (!written) {
            return fail(written.error().description());
        }
        // Each line shows this publish's result and the channel's droppedWrites count after it.
        print({{"published", *written}, {"droppedWrites", (*channel)->droppedWrites()}});
    }
    return 0;
}

// Reads four bytes at column x of row y, taking 4 bytes per pixel; row() applies the frame's
// stride.
json pixel(const PixelBuffer& frame, int x, int y) {
    const std::uint8_t* bytes = frame.row(y) + 4 * x;
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

int read(const ProbeOptions& options) {
    // --max-age defaults to the channel's default age in nanoseconds and may be any non-negative
    // 64-bit value; it is cast to unsigned for read.
    const auto maxAge =
        options.number("--max-age", SharedFrameChannel::kDefaultMaxAgeNanoseconds, 0, INT64_MAX);
    if (!maxAge) {
        return kUsageError;
    }
    auto channel = SharedFrameChannel::open(*options.text("--file"), false);
    if (!channel) {
        return fail(channel.error().description());
    }
    const auto frame = (*channel)->read(static_cast<std::uint64_t>(*maxAge));
    if (!frame) {
        return fail(frame.error().description());
    }
    // An empty read is not a failure: it prints {"frame": false} and exits 0.
    if (!*frame) {
        print({{"frame", false}});
        return 0;
    }
    // The last pixel is fixed at column 1279, row 719, not taken from the frame's own size.
    print({{"frame", true}, {"first", pixel(**frame, 0, 0)}, {"last", pixel(**frame, 1279, 719)}});
    return 0;
}

// Counts the frames delivered while the camera runs. The counter is atomic, so the frame callback
// and the final load need no lock; it is printed only after stopVideo has been awaited.
QCoro::Task<int> capture(std::optional<std::string> id, double seconds) {
    vexilo::media::NativeMedia media;
    std::atomic<int> frames = 0;
    media.setOnFrame([&frames](const PixelBuffer&) { ++frames; });
    const auto started = co_await media.startVideo(std::move(id));
    if (!started) {
        co_return fail(vexilo::media::describe(started.error()));
    }
    // Seconds become whole milliseconds by truncation: 1.5 gives 1500, and 0.0004 gives 0.
    co_await vexilo::platform::SystemClock::shared().sleep(
        std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    co_await media.stopVideo();
    print({{"frames", frames.load()}});
    co_return 0;
}

int run(int argc, char** argv) {
    // With no command the string is empty, matches none of the branches and falls through to bad
    // usage.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "compose") {
        // Options are parsed from argv[2] on. A failed parse skips the command and falls through
        // to the usage error.
        if (const auto options = ProbeOptions::parse(argc, argv, 2, {"--in", "--scene", "--out", "--size"},
                                                     {"--rgb24"}, {"--in", "--scene", "--out"})) {
            return compose(*options);
        }
    } else if (command == "channel-publish") {
        if (const auto options = ProbeOptions::parse(
                argc, argv, 2, {"--file", "--bgra", "--stride", "--count", "--interval"}, {}, {"--file"})) {
            return publish(*options);
        }
    } else if (command == "channel-read") {
        if (const auto options =
                ProbeOptions::parse(argc, argv, 2, {"--file", "--max-age"}, {}, {"--file"})) {
            return read(*options);
        }
    } else if (command == "camera") {
        const auto options = ProbeOptions::parse(argc, argv, 2, {"--id", "--seconds"});
        // A failed parse or an empty result from positive for --seconds (default 2) leads to bad
        // usage.
        if (const auto seconds = options ? options->positive("--seconds", 2) : std::nullopt) {
            // QCoro::waitFor runs the coroutine to completion before returning its exit status.
            return QCoro::waitFor(capture(options->text("--id"), *seconds));
        }
    }
    // Every unknown command and failed parse ends here.
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    // Drawing needs a platform plugin but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Set only when no platform was chosen, so an explicit QT_QPA_PLATFORM still wins.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const int status = run(argc, argv);
    // The usage text is printed in this one place for every command, whenever run returns
    // kUsageError.
    if (status == kUsageError) {
        std::cerr
            << "usage: vexilo-video-probe compose --in IMAGE --scene FILE --out PNG [--size WxH] [--rgb24]\n"
               "       vexilo-video-probe channel-publish --file F [--bgra B,G,R,A] [--stride N] [--count N]"
               " [--interval MS]\n"
               "       vexilo-video-probe channel-read --file F [--max-age NS]\n"
               "       vexilo-video-probe camera [--id ID] [--seconds S]\n";
    }
    return status;
}
