// A browser host stand-in for the bridge's tests. Started like the real one (one argument), it takes its
// behaviour from VEXILO_STUB_HOST_MODE and records into the folder VEXILO_STUB_HOST_RECORD: every start as a
// line of "starts", and its arguments, environment, open descriptors and the request it read as JSON files
// (a recording's "audioBase64" as "audioBase64Length").
//
// Every request it read is also appended as one JSON line to the file VEXILO_STUB_HOST_LOG. The reply to the
// N-th request of that log when VEXILO_STUB_HOST_SCRIPT (a JSON object) has "#N", else to a request whose
// "text" it names, else to any request when it has "*", follows that entry: {"waitFor": a file to wait for
// first, "reply": an object over {"requestId"}, "prefix": answer {"ok": true, "text": prefix + the request's
// text}}.
//
// Modes: "reply" (VEXILO_STUB_HOST_REPLY, a JSON object, over {"requestId": <the request's>}), "exit" (ends
// without a reply), "hang" (reads the request, then waits), "stubborn" (the same, ignoring SIGTERM), "deaf"
// (never reads), "length:N" (a frame header of N, a few bytes, then the end), "body:TEXT" (TEXT as the
// frame's body), "flood" (endless output).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

void record(const std::string& folder, const std::string& name, const nlohmann::json& value) {
    if (folder.empty())
        return;
    std::ofstream(folder + "/" + name) << value.dump();
}

bool readExactly(std::string& bytes, std::size_t count) {
    bytes.resize(count);
    std::size_t received = 0;
    while (received < count) {
        const ssize_t got = read(STDIN_FILENO, bytes.data() + received, count - received);
        if (got <= 0)
            return false;
        received += static_cast<std::size_t>(got);
    }
    return true;
}

void writeAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count <= 0)
            std::exit(3);
        written += static_cast<std::size_t>(count);
    }
}

std::string header(std::uint32_t length) {
    std::string bytes(4, '\0');
    for (int index = 0; index < 4; ++index)
        bytes[index] = static_cast<char>((length >> (8 * index)) & 0xFF);
    return bytes;
}

nlohmann::json openDescriptors() {
    nlohmann::json descriptors = nlohmann::json::array();
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return descriptors;
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) == own)
            continue;
        descriptors.push_back(std::stoi(name));
    }
    closedir(folder);
    return descriptors;
}

/// One line in one write, so that hosts running at once never mix their lines.
void appendLine(const std::string& file, const nlohmann::json& value) {
    if (file.empty())
        return;
    const std::string line = value.dump() + "\n";
    const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    if (write(descriptor, line.data(), line.size()) < 0)
        std::exit(4);
    close(descriptor);
}

/// How many requests the log holds.
std::size_t loggedRequests() {
    std::ifstream log(environment("VEXILO_STUB_HOST_LOG"));
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    return lines;
}

/// The script's entry for this request, or null.
nlohmann::json scripted(const nlohmann::json& request) {
    const std::string text = environment("VEXILO_STUB_HOST_SCRIPT");
    if (text.empty())
        return nullptr;
    const auto script = nlohmann::json::parse(text);
    // Requests without a text (recognitions) are told apart by their place in the log.
    if (const auto ordinal = "#" + std::to_string(loggedRequests()); script.contains(ordinal))
        return script[ordinal];
    const auto key = request.value("text", std::string());
    if (script.contains(key))
        return script[key];
    return script.value("*", nlohmann::json());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = environment("VEXILO_STUB_HOST_RECORD");
    const std::string mode = environment("VEXILO_STUB_HOST_MODE");
    if (mode == "stubborn")
        signal(SIGTERM, SIG_IGN);
    if (!folder.empty())
        std::ofstream(folder + "/starts", std::ios::app) << getpid() << "\n";
    record(folder, "argv.json", nlohmann::json(std::vector<std::string>(argv + 1, argv + argc)));
    record(folder, "descriptors.json", openDescriptors());
    char errors[256] = {};
    if (readlink("/proc/self/fd/2", errors, sizeof errors - 1) > 0)
        record(folder, "stderr.json", std::string(errors));
    nlohmann::json variables = nlohmann::json::object();
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    record(folder, "environment.json", variables);

    if (mode == "deaf") {
        for (;;)
            pause();
    }
    std::string length;
    std::string body;
    if (!readExactly(length, 4))
        return 1;
    const std::uint32_t size = static_cast<unsigned char>(length[0]) |
                               static_cast<unsigned char>(length[1]) << 8 |
                               static_cast<unsigned char>(length[2]) << 16 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(length[3])) << 24;
    if (!readExactly(body, size))
        return 1;
    auto request = nlohmann::json::parse(body);
    // A recording is kept as its length only: megabytes of Base64 would cost the tests more than they tell.
    if (request.contains("audioBase64")) {
        const auto audioLength = request["audioBase64"].get_ref<const std::string&>().size();
        request.erase("audioBase64");
        request["audioBase64Length"] = audioLength;
    }
    record(folder, "request.json", request);
    appendLine(environment("VEXILO_STUB_HOST_LOG"), request);

    if (const auto entry = scripted(request); !entry.is_null()) {
        // The test releases the reply by creating the file: polling is the stub's own business.
        if (entry.contains("waitFor")) {
            while (!std::filesystem::exists(entry["waitFor"].get<std::string>())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        nlohmann::json reply{{"requestId", request.value("requestId", "")}};
        if (entry.contains("reply"))
            reply.update(entry["reply"]);
        if (entry.contains("prefix")) {
            reply.update(
                {{"ok", true}, {"text", entry["prefix"].get<std::string>() + request.value("text", "")}});
        }
        const std::string encoded = reply.dump();
        writeAll(header(static_cast<std::uint32_t>(encoded.size())) + encoded);
        char rest[4096];
        while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
        }
        return 0;
    }

    if (mode == "exit")
        return 0;
    if (mode == "hang" || mode == "stubborn") {
        for (;;)
            pause();
    }
    if (mode == "flood") {
        const std::string chunk(65536, 'x');
        for (;;)
            writeAll(chunk);
    }
    if (mode.starts_with("length:")) {
        writeAll(header(static_cast<std::uint32_t>(std::stoul(mode.substr(7)))) + "{\"ok\":");
        return 0;
    }
    if (mode.starts_with("body:")) {
        const std::string text = mode.substr(5);
        writeAll(header(static_cast<std::uint32_t>(text.size())) + text);
        return 0;
    }
    nlohmann::json reply{{"requestId", request.value("requestId", "")}};
    const std::string extra = environment("VEXILO_STUB_HOST_REPLY");
    if (!extra.empty())
        reply.update(nlohmann::json::parse(extra));
    const std::string text = reply.dump();
    writeAll(header(static_cast<std::uint32_t>(text.size())) + text);
    // Like the real host: serve until the input ends.
    char rest[4096];
    while (read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
    return 0;
}
