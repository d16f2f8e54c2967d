// libFuzzer target: any bytes as a command to one engine whose database lives in a temporary folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "vexilo/core.h"

namespace {

using nlohmann::json;

// Commands per database before it is thrown away, so a long run cannot fill the disk.
constexpr int kRunsPerDatabase = 5000;
constexpr std::size_t kMaxExportNameLength = 48;

class Sandbox {
  public:
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexilo-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        open();
    }
    ~Sandbox() {
        vx_destroy(engine_);
        std::filesystem::remove_all(folder_);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    vx_engine* engine() {
        if (++runs_ > kRunsPerDatabase) {
            vx_destroy(engine_);
            std::filesystem::remove_all(folder_ / "db");
            std::filesystem::remove_all(folder_ / "exports");
            open();
        }
        return engine_;
    }

    // Export paths in the input could name any file; they are mapped below the sandbox, keeping only
    // characters that cannot climb out of it, so missing folders and odd names are still exercised.
    std::string exportPath(const std::string& requested) const {
        std::string name;
        for (char character : requested) {
            if (name.size() < kMaxExportNameLength &&
                ((character >= 'a' && character <= 'z') || (character >= '0' && character <= '9') ||
                 character == '/')) {
                name += character;
            }
        }
        return (folder_ / "exports").string() + "/" + name;
    }

  private:
    void open() {
        std::filesystem::create_directory(folder_ / "db");
        std::filesystem::create_directory(folder_ / "exports");
        engine_ = vx_create((folder_ / "db" / "conversations.sqlite3").c_str());
        if (engine_ == nullptr) {
            std::abort();
        }
        runs_ = 0;
    }

    std::filesystem::path folder_;
    vx_engine* engine_ = nullptr;
    int runs_ = 0;
};

// An "export" command is rebuilt with its path confined to the sandbox; the engine reads no other
// member of it but "session_id". Every other input goes to the engine unchanged.
std::string confined(const std::string& text, const Sandbox& sandbox) {
    const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    const auto op = parsed.is_object() ? parsed.find("op") : parsed.end();
    if (!parsed.is_object() || op == parsed.end() || *op != "export") {
        return text;
    }
    json command = {{"op", "export"}};
    if (const auto path = parsed.find("path"); path != parsed.end() && path->is_string()) {
        command["path"] = sandbox.exportPath(path->get<std::string>());
    }
    if (const auto session = parsed.find("session_id"); session != parsed.end() && session->is_string()) {
        command["session_id"] = *session;
    }
    return command.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Sandbox sandbox;
    const std::string command = confined(std::string(reinterpret_cast<const char*>(data), size), sandbox);
    char* reply = vx_command(sandbox.engine(), command.c_str());
    if (reply == nullptr) {
        std::abort();  // every command has a reply
    }
    const json parsed = json::parse(reply, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || !parsed.contains("ok")) {
        std::abort();  // every reply is one JSON object
    }
    const std::string error = parsed.value("error", "");
    if (error == "internal_panic" || error == "engine_poisoned") {
        std::abort();  // no input may reach an internal fault
    }
    vx_string_free(reply);
    return 0;
}
