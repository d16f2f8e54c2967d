// A received voice note of any bytes, prepared as the sidebar prepares one for recognition: checked, decoded
// with FFmpeg and cut into WAV segments in a temporary folder, which are removed again with the result.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/whatsapp/history/WhatsAppHistoryAudio.h"

namespace {

class Sandbox {
  public:
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexilo-fuzz-voice-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
    }
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::filesystem::path note() const { return folder_ / "note"; }
    std::filesystem::path segments() const { return folder_ / "IncomingVoice"; }

  private:
    std::filesystem::path folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexilo::whatsapp;
    static const Sandbox sandbox;
    std::ofstream(sandbox.note(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const OverlayHostRequest request;
    (void)WhatsAppHistoryAudio::prepare(sandbox.note(), request, sandbox.segments());
    return 0;
}
