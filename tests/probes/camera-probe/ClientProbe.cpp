/// \file
/// vexilo-camera-client-probe [--socket S] --bgra B,G,R,A [--size WxH] [--fps N] [--seconds T] [--linger L]:
/// the application's camera output from the command line. Starts, publishes frames of one colour for T
/// seconds at N fps, stays started L seconds without publishing, stops. Prints {"started": true} or
/// {"error": description}, then {"published": n, "dropped": n}; exits 1 when the start failed.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "ProbeOptions.h"
#include "app/media/camera/CameraOutput.h"
#include "app/media/camera/SocketCameraSystem.h"
#include "vexilo/platform/HostClock.h"

namespace {

using namespace vexilo;

// Flushes after each line so a reader on a pipe sees it as soon as it is printed.
void print(const nlohmann::json& line) {
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

// Defaults to 1280x720; otherwise it needs exactly two non-zero numbers, bounded by 8192 in
// numberList and separated by x, so 640x480 passes while 640x0 or 640x480x2 give nullopt.
std::optional<std::pair<int, int>> size(const probe::ProbeOptions& options) {
    const auto text = options.text("--size");
    if (!text) {
        return std::pair{1280, 720};
    }
    const auto parts = probe::numberList(*text, 'x', 8192);
    if (!parts || parts->size() != 2 || (*parts)[0] == 0 || (*parts)[1] == 0) {
        return std::nullopt;
    }
    return std::pair{(*parts)[0], (*parts)[1]};
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = probe::ProbeOptions::parse(
        argc, argv, 1, {"--socket", "--bgra", "--size", "--fps", "--seconds", "--linger"}, {}, {"--bgra"});
    // Every value is nullopt once parsing failed, so the one check below covers both bad syntax
    // and bad values; --bgra must give exactly four numbers up to 255.
    const auto colour = options ? probe::numberList(*options->text("--bgra"), ',', 255) : std::nullopt;
    const auto dimensions = options ? size(*options) : std::nullopt;
    const auto fps = options ? options->positive("--fps", 30) : std::nullopt;
    const auto seconds = options ? options->positive("--seconds", 1) : std::nullopt;
    // The linger defaults to 0 seconds and is accepted from 0 to 3600.
    const auto linger = options ? options->number("--linger", 0, 0, 3600) : std::nullopt;
    if (!colour || colour->size() != 4 || !dimensions || !fps || !seconds || !linger) {
        std::fprintf(stderr,
                     "usage: vexilo-camera-client-probe [--socket S] --bgra B,G,R,A [--size WxH] [--fps N] "
                     "[--seconds T] [--linger L]\n");
        return 2;
    }
    media::SocketCameraSystem system = options->text("--socket")
                                           ? media::SocketCameraSystem(*options->text("--socket"))
                                           : media::SocketCameraSystem();
    media::CameraOutput output(system, platform::MonotonicHostClock::shared());
    // A failed start still prints the counters line, with zeros, so the output ends with that line
    // in this case too, and the exit status is 1.
    if (auto started = output.start(); !started) {
        print({{"error", started.error().description()}});
        print({{"published", 0}, {"dropped", 0}});
        return 1;
    }
    print({{"started", true}});

    auto frame = media::PixelBuffer::allocate(dimensions->first, dimensions->second);
    // The colour repeats every four bytes: byte 0 gets B, 1 G, 2 R, 3 A, then byte 4 gets B again.
    for (std::size_t index = 0; index < frame->bytes->size(); ++index) {
        (*frame->bytes)[index] = static_cast<std::uint8_t>((*colour)[index % 4]);
    }
    // At 30 fps the period is about 33.3 ms; next advances by whole periods from the first
    // instant, so a slow publish shortens the following sleep instead of shifting later frames.
    const auto period = std::chrono::duration<double>(1.0 / *fps);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(*seconds);
    auto next = std::chrono::steady_clock::now();
    bool reported = false;
    while (std::chrono::steady_clock::now() < end) {
        // Only the first failed publish is printed; later failures print nothing.
        if (auto published = output.publish(*frame); !published && !reported) {
            print({{"error", published.error().description()}});
            reported = true;
        }
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    std::this_thread::sleep_for(std::chrono::seconds(*linger));
    const auto published = output.publishedFrames();
    const auto dropped = output.droppedFrames();
    output.stop();
    print({{"published", published}, {"dropped", dropped}});
    return 0;
}
