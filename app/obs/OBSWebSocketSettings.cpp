/// \file
/// Reading OBS's websocket settings in either of its two file formats.
#include "app/obs/OBSWebSocketSettings.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "common/Json.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::obs {

using common::booleanMember;
using common::integerMember;
using common::stringMember;
namespace {

Unexpected<OBSError> serverOff() {
    return Unexpected(failure("请在 OBS 工具中启用 WebSocket 服务器后重试。"));
}
Unexpected<OBSError> invalidPort() {
    return Unexpected(failure("OBS WebSocket 端口无效。"));
}

Expected<std::string, OBSError> readFile(const std::filesystem::path& file) {
    // An outer failure carries the system error code; an empty inner value means the file was
    // absent and is reported as ENOENT.
    auto bytes = platform::readWholeFile(file);
    if (!bytes) {
        return Unexpected(OBSSystemError{file.string() + ": " + platform::errorText(bytes.error())});
    }
    if (!*bytes) {
        return Unexpected(OBSSystemError{file.string() + ": " + platform::errorText(ENOENT)});
    }
    return std::move(**bytes);
}

Expected<OBSWebSocketSettings, OBSError> fromJson(const std::string& text) {
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        return Unexpected(OBSSystemError{error.what()});
    }
    if (!config.is_object()) {
        // A top level that is not an object is treated as empty, so it reads as the server being
        // off rather than a parse error.
        config = nlohmann::json::object();
    }
    // A missing or non-boolean server_enabled counts as off.
    if (booleanMember(config, "server_enabled") != true) {
        return serverOff();
    }
    OBSWebSocketSettings settings;
    // An absent or non-integer server_port keeps the default 4455; a present integer outside 1 to
    // 65535 is rejected.
    if (const auto port = integerMember(config, "server_port")) {
        if (*port < 1 || *port > 65535) {
            return invalidPort();
        }
        settings.port = static_cast<int>(*port);
    }
    // A missing password is empty, which the handshake treats as no password.
    settings.password = stringMember(config, "server_password").value_or("");
    return settings;
}

/// The keys of one section of an OBS INI file, values as written (OBS's own writer quotes nothing).
std::map<std::string, std::string> iniSection(const std::string& text, const std::string& wanted) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        // Strips the carriage return of CRLF line endings before comparing headers or splitting
        // keys.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == '[') {
            // A header line switches sections, e.g. "[OBSWebSocket]" turns collection on and a
            // later "[General]" turns it off.
            inside = line == "[" + wanted + "]";
            continue;
        }
        const auto equals = line.find('=');
        if (inside && equals != std::string::npos) {
            // Splits at the first '=', so "ServerPassword=a=b" yields "a=b"; a repeated key keeps
            // its last value.
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

Expected<OBSWebSocketSettings, OBSError> fromIni(const std::string& text) {
    auto section = iniSection(text, "OBSWebSocket");
    // operator[] yields an empty string for a missing key, so an absent ServerEnabled counts as
    // off.
    if (section["ServerEnabled"] != "true") {
        return serverOff();
    }
    OBSWebSocketSettings settings;
    const std::string& port = section["ServerPort"];
    // Only digits and '-' pass the filter; strtol must then consume everything without overflow.
    // For example "4455" gives 4455, "44-5" stops at '-' and keeps the default, and "-1" parses
    // and is rejected as invalid.
    if (!port.empty() && port.find_first_not_of("0123456789-") == std::string::npos) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(port.c_str(), &end, 10);
        if (*end == '\0' && errno == 0) {
            if (value < 1 || value > 65535) {
                return invalidPort();
            }
            settings.port = static_cast<int>(value);
        }
    }
    // The stored password is used only when AuthRequired is "true"; otherwise it stays empty.
    if (section["AuthRequired"] == "true") {
        settings.password = section["ServerPassword"];
    }
    return settings;
}

}  // namespace

std::filesystem::path obsConfigDirectory() {
    const char* base = std::getenv("XDG_CONFIG_HOME");  // NOLINT(concurrency-mt-unsafe)
    // An unset, empty or relative XDG_CONFIG_HOME is ignored, and the home-directory default is
    // used.
    if (base != nullptr && base[0] == '/') {
        return std::filesystem::path(base) / "obs-studio";
    }
    return platform::homeDirectory() / ".config" / "obs-studio";
}

Expected<OBSWebSocketSettings, OBSError> readOBSWebSocketSettings(const std::filesystem::path& folder) {
    const auto pluginConfig = folder / "plugin_config" / "obs-websocket" / "config.json";
    std::error_code error;
    // The error_code overload does not throw; an error reads as absent, so reading falls back to
    // global.ini.
    if (std::filesystem::exists(pluginConfig, error)) {
        auto text = readFile(pluginConfig);
        if (!text) {
            return Unexpected(text.error());
        }
        return fromJson(*text);
    }
    auto text = readFile(folder / "global.ini");
    if (!text) {
        return Unexpected(text.error());
    }
    return fromIni(*text);
}

}  // namespace vexilo::obs
