// The four exported functions; no exception and no internal fault crosses this boundary.
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "EngineHandle.h"
#include "ErrorCodes.h"
#include "Utf8.h"
#include "vexilo/core.h"

namespace {

using namespace vexilo::core;

constexpr std::string_view kPanicReply = R"({"error":"internal_panic","ok":false})";

char* copyReply(std::string_view text) noexcept {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// The reply text of one command; checks in the order the interface promises.
std::string runCommand(vx_engine* engine, const char* command) {
    if (engine == nullptr || command == nullptr) {
        return errorReply(errors::kNullArgument);
    }
    const std::string_view text(command);
    if (!isValidUtf8(text)) {
        return errorReply(errors::kInvalidUtf8);
    }
    // Objects keep their members in the order written (a repeated key keeps its first place and its last
    // value), so a reader that walks an object meets the members as the sender wrote them.
    const nlohmann::ordered_json parsed =
        nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return errorReply(errors::kInvalidJson);
    }
    return engine->command(parsed);
}

}  // namespace

extern "C" {

VX_API vx_engine* vx_create(const char* path) {
    try {
        if (path == nullptr || !isValidUtf8(path)) {
            return nullptr;
        }
        auto state = openEngineState(path);
        if (!state.hasValue()) {
            return nullptr;
        }
        return new vx_engine(std::move(state.value()));
    } catch (...) {
        return nullptr;
    }
}

VX_API char* vx_command(vx_engine* engine, const char* command) {
    try {
        return copyReply(runCommand(engine, command));
    } catch (...) {
        return copyReply(kPanicReply);
    }
}

VX_API void vx_string_free(char* text) {
    std::free(text);
}

VX_API void vx_destroy(vx_engine* engine) {
    delete engine;
}

}  // extern "C"
