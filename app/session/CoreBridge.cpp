/// \file
/// Commands go to the engine as compact JSON text; every reply is read, then released with the engine's own
/// free function exactly once.
#include "app/session/CoreBridge.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>

#include "vexilo/platform/Paths.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

/// The JSON writer would put these out as null; a command must never change meaning on the way.
bool holdsNonFiniteNumber(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float:
            return !std::isfinite(value.get<double>());
        case json::value_t::array:
        case json::value_t::object:
            return std::any_of(value.begin(), value.end(), holdsNonFiniteNumber);
        default:
            return false;
    }
}

Expected<std::string, SessionError> writeCommand(const json& command) {
    if (holdsNonFiniteNumber(command)) {
        return Unexpected(SessionError(SystemFailure{"JSON cannot hold a NaN or infinite number"}));
    }
    try {
        return command.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& error) {  // text that is not UTF-8
        return Unexpected(SessionError(SystemFailure{error.what()}));
    }
}

/// Like a parser without options, takes only an object or an array at the top.
Expected<json, SessionError> readReply(const char* text) {
    try {
        auto reply = json::parse(text);
        if (!reply.is_object() && !reply.is_array()) {
            return Unexpected(
                SessionError(SystemFailure{"JSON text does not start with an object or an array"}));
        }
        return reply;
    } catch (const json::exception& error) {
        return Unexpected(SessionError(SystemFailure{error.what()}));
    }
}

}  // namespace

Expected<CoreBridge, SessionError> CoreBridge::open(const std::filesystem::path& database,
                                                    CoreFunctions functions) {
    const auto folder = database.parent_path();
    if (!platform::createPrivateDirectories(folder)) {
        const int error = errno;
        return Unexpected(
            SessionError(SystemFailure{folder.string() + ": " + std::generic_category().message(error)}));
    }
    Handle engine(functions.create(database.c_str()), functions.destroy);
    if (!engine) {
        return Unexpected(SessionError(BridgeError::of(BridgeError::Reason::DatabaseUnopenable)));
    }
    return CoreBridge(functions, std::move(engine));
}

Expected<nlohmann::json, SessionError> CoreBridge::command(const nlohmann::json& command) {
    const auto text = writeCommand(command);
    if (!text) {
        return Unexpected(text.error());
    }
    const std::unique_ptr<char, void (*)(char*)> reply(functions_.command(engine_.get(), text->c_str()),
                                                       functions_.freeReply);
    if (!reply) {
        return Unexpected(SessionError(BridgeError::of(BridgeError::Reason::NoReply)));
    }
    auto parsed = readReply(reply.get());
    if (!parsed) {
        return parsed;
    }
    if (!parsed->is_object()) {
        return Unexpected(SessionError(BridgeError::of(BridgeError::Reason::MalformedReply)));
    }
    // Only the boolean false is a refusal; a missing or differently typed "ok" counts as success.
    const auto ok = parsed->find("ok");
    if (ok != parsed->end() && ok->is_boolean() && !ok->get<bool>()) {
        const auto error = parsed->find("error");
        if (error != parsed->end() && error->is_string()) {
            return Unexpected(SessionError(BridgeError::failure(error->get<std::string>())));
        }
        return Unexpected(SessionError(BridgeError::of(BridgeError::Reason::UnexplainedRefusal)));
    }
    return parsed;
}

}  // namespace vexilo::session
