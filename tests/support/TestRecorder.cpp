/// \file
/// vexilo-test-recorder: a recording application for tests against the private PulseAudio server. It records
/// the default source until it is ended (SIGTERM), throwing the audio away.
///   vexilo-test-recorder [--corked] [--property KEY=VALUE]... [--raw-property KEY=HEX]...
/// --corked starts the stream paused, as an application does that holds a microphone without recording;
/// --raw-property sets a property to raw bytes (possibly not UTF-8). Prints "ready" once the stream exists.
#include <pulse/pulseaudio.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by every callback through the user-data pointer; it lives in main for the whole run of
// the loop.
struct Recorder {
    pa_mainloop* loop = nullptr;
    pa_stream* stream = nullptr;
    bool corked = false;
};

std::vector<unsigned char> bytesOf(const std::string& hex) {
    std::vector<unsigned char> bytes;
    // Two hex digits per byte, so "41ff" gives {0x41, 0xff}; an odd last digit is ignored.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

void streamState(pa_stream* stream, void* data) {
    auto& recorder = *static_cast<Recorder*>(data);
    // stdout into a pipe is fully buffered, so "ready" is flushed at once for the test waiting on
    // it.
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        std::puts("ready");
        std::fflush(stdout);
    } else if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_mainloop_quit(recorder.loop, 1);
    }
}

void readable(pa_stream* stream, std::size_t, void*) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Each peeked fragment is dropped unread, until nothing is left to peek.
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        pa_stream_drop(stream);
    }
}

void contextState(pa_context* context, void* data) {
    auto& recorder = *static_cast<Recorder*>(data);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Mono 16-bit little-endian at 16 kHz.
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 16000, 1};
        recorder.stream = pa_stream_new(context, "Test recording", &sampleFormat, nullptr);
        pa_stream_set_state_callback(recorder.stream, &streamState, &recorder);
        pa_stream_set_read_callback(recorder.stream, &readable, nullptr);
        const auto flags = recorder.corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS;
        // A null device records the server's default source.
        pa_stream_connect_record(recorder.stream, nullptr, nullptr, flags);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        pa_mainloop_quit(recorder.loop, 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Recorder recorder;
    pa_proplist* properties = pa_proplist_new();
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        if (option == "--corked") {
            recorder.corked = true;
        } else if (option == "--property" && index + 1 < argc) {
            // pa_proplist_setp splits its "KEY=VALUE" text itself.
            pa_proplist_setp(properties, argv[++index]);
        } else if (option == "--raw-property" && index + 1 < argc) {
            const std::string setting = argv[++index];
            // Without '=', find gives npos and npos + 1 wraps to 0, so the whole setting is used
            // both as the key and as the hex text.
            const auto equals = setting.find('=');
            const auto bytes = bytesOf(setting.substr(equals + 1));
            pa_proplist_set(properties, setting.substr(0, equals).c_str(), bytes.data(), bytes.size());
        } else {
            std::fprintf(
                stderr,
                "usage: vexilo-test-recorder [--corked] [--property K=V]... [--raw-property K=HEX]...\n");
            return 2;
        }
    }
    recorder.loop = pa_mainloop_new();
    // SIGTERM is handled inside the main loop and quits it with status 0, so an ended recorder
    // exits with 0.
    pa_signal_init(pa_mainloop_get_api(recorder.loop));
    pa_signal_new(
        SIGTERM, [](pa_mainloop_api* api, pa_signal_event*, int, void*) { api->quit(api, 0); }, nullptr);
    pa_context* context =
        pa_context_new_with_proplist(pa_mainloop_get_api(recorder.loop), "Test recorder", properties);
    pa_context_set_state_callback(context, &contextState, &recorder);
    // NOAUTOSPAWN keeps this from starting a server of its own when none is running.
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    int status = 0;
    // Runs until a callback or the SIGTERM handler quits the loop; `status` is the value passed to
    // quit, 0 for SIGTERM and 1 for a failed context or stream.
    pa_mainloop_run(recorder.loop, &status);
    return status;
}
