/// \file
/// vexilo-history-probe CMD OPTIONS: the WhatsApp history store from the command line, for tests and by hand.
/// Prints one JSON object; a failure prints {"error": description} and exits 1.
///   read --db F [--cache F] [--header T] [--candidate T]… [--manual ID] --limit N --target L
///   save | save-transcript | lookup --cache F [--db F] --namespace NS --session S --message JSON --target L
///        [--text T]                                        → {"translation", "transcript"}
///   media --db F --path P                                  → {"url", "fingerprint"}
///   sim --db F --script F [--host PATH] [--status-file F]  → {"dumps": [one per "dump"/"dumpView" step]},
///   after a line
///        {"capture": records, "scope": S} at every capture hand-off; PATH is the browser host to translate
///        with steps: {"tick": {"pid","header","candidates"} | null, "feature": true}, {"advance": ms},
///        {"write": KEY, "value": V} (another writer), {"set": KEY, "value": V} (the sidebar's own),
///        {"scope": S},
///        {"menus": B}, {"translationAvailable": B}, {"choose": ID}, {"loadOlder": null}, {"retry": null},
///        {"translateRow": INDEX}, {"settle": null} (no request in flight, queues idle), {"stop": null},
///        {"reset": null}, {"dump": null} (with every row and the panel's place); the desktop: {"windows":
///        [{"id", "pid", "bounds": [x,y,w,h], "alpha", "layer"}, …] front to back | null (no list)},
///        {"frontmost": PID | null},
///        {"tree": ELEMENT, "pid": P} (P's window element from now on, as viewport --tree reads it),
///        {"screens": [{"frame", "visible"}] (bottom-left form)}, {"mouse": B} (left button held), {"follow":
///        N} (follow-timer steps, 80 ms each), {"scroll": null}, {"anchorApplied": Y} (the table placed the
///        published anchor at Y), {"dumpView": "panel" | "settings" | "menu"} (the shown widgets: kind, text
///        or a picker's choice, enabled, checked). By default one 1920 × 1080 screen (usable 0, 0, 1920,
///        1055) and, for the ticked pid, WhatsApp's window 77 at (100, 100, 1000, 700), in front, exposed and
///        in its accessibility tree. With --status-file the diagnostics go to F.sidebar.json
///   frame --owner x,y,w,h --visible x,y,w,h [--gap G] [--prefer-left] → "x,y,w,h" (bottom-left form)
///   menus --sequence start,show:a,hide:a,dump,stop,…        → {"dumps": [{"active", "ended"} per "dump"]},
///        steps start, stop, show:NAME, hide:NAME, destroy:NAME, dump, on real menus
///   native --target L TEXT                                 → true | false
///   display --original T --translation T --target L --show-original true|false → {"original", "translation"}
///   chunks (the text on standard input)                    → [UTF-8 bytes of each piece]
///   viewport --tree F                                      → {"frame", "rows"} | null (ViewportCommand.h)
///   align --viewport F --messages F (the zone of TZ)       → {"messageID", "screenY"} | null
///   voice-prepare [--root D] [--cancel-after K] FILE       → {"directory", "directoryMode", "files":
///   [{"name",
///        "bytes", "mode", "rate", "channels", "bits"}]}, read before the prepared audio (and its folder)
///        goes; a failure adds "kind": "overlay" | "cancelled" | "system". K: cancel once K segments are
///        written
/// Without --cache the signed-in account's cache file is used, as the sidebar does.
/// The message is a JSON object of the nine message fields by name.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "PlacementCommands.h"
#include "ProbeOptions.h"
#include "SimCommand.h"
#include "ViewportCommand.h"
#include "app/whatsapp/history/HistoryNativeLanguage.h"
#include "app/whatsapp/history/HistorySidebarFrame.h"
#include "app/whatsapp/history/HistoryTranslationPieces.h"
#include "app/whatsapp/history/WhatsAppHistoryAudio.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"

namespace {

using namespace vexilo::whatsapp;
using nlohmann::json;
using vexilo::probe::ProbeOptions;

struct Failure {
    explicit Failure(std::string text, std::optional<std::string> kindOf = std::nullopt)
        : description(std::move(text)), kind(std::move(kindOf)) {}
    std::string description;
    std::optional<std::string> kind;  ///< what failed, where a command tells kinds apart
};

json sessionJson(const WhatsAppHistorySession& session) {
    return {{"rowID", session.rowID},
            {"jid", session.jid},
            {"name", session.name},
            {"aliases", session.aliases},
            {"id", session.id()},
            {"title", session.title()},
            {"choiceLabel", session.choiceLabel()}};
}

json messageJson(const WhatsAppHistoryMessage& message) {
    return {{"rowID", message.rowID},
            {"stanza", message.stanza},
            {"text", message.text},
            {"fromMe", message.fromMe},
            {"date", message.date},
            {"type", message.type},
            {"mediaPath", message.mediaPath},
            {"mediaVersion", message.mediaVersion},
            {"mediaDuration", message.mediaDuration},
            {"id", message.id()},
            {"incomingVoice", message.incomingVoice()},
            {"translatable", message.translatable()},
            {"displayText", message.displayText()},
            {"sourceHash", message.sourceHash()},
            {"unixDate", message.unixDate()}};
}

json snapshotJson(const WhatsAppHistorySnapshot& snapshot) {
    json sessions = json::array();
    for (const auto& session : snapshot.sessions) {
        sessions.push_back(sessionJson(session));
    }
    json messages = json::array();
    for (const auto& message : snapshot.messages) {
        messages.push_back(messageJson(message));
    }
    return {{"namespace", snapshot.namespaceID},
            {"sessions", sessions},
            {"selected", snapshot.selected ? json(snapshot.selected->id()) : json(nullptr)},
            {"ambiguous", snapshot.ambiguous},
            {"messages", messages},
            {"cached", snapshot.cached},
            {"recognized", snapshot.recognized}};
}

/// The message of --message: its nine fields by name, each optional with its empty value.
WhatsAppHistoryMessage messageOf(const std::string& text) {
    const auto value = json::parse(text, nullptr, false);
    if (!value.is_object()) {
        throw Failure{"--message is not a JSON object"};
    }
    try {
        return vexilo::probe::messageFromJson(value);
    } catch (const std::invalid_argument& error) {
        throw Failure{std::string("--message: ") + error.what()};
    }
}

ProbeOptions options(std::vector<char*>& arguments, const std::set<std::string>& valued,
                     const std::set<std::string>& required) {
    auto parsed =
        ProbeOptions::parse(static_cast<int>(arguments.size()), arguments.data(), 2, valued, {}, required);
    if (!parsed) {
        throw Failure{"usage: see the probe's description"};
    }
    return *parsed;
}

template <class T, class E>
T valueOr(vexilo::Expected<T, E> result) {
    if (!result) {
        throw Failure{std::string(errorDescription(result.error()))};
    }
    return std::move(*result);
}

template <class E>
void succeed(const vexilo::Expected<void, E>& result) {
    if (!result) {
        throw Failure{errorDescription(result.error())};
    }
}

json read(std::vector<char*> arguments) {
    // --candidate may repeat; the other options are read once each.
    std::vector<std::string> candidates;
    std::vector<char*> rest(arguments.begin(), arguments.begin() + 2);
    for (std::size_t index = 2; index < arguments.size(); ++index) {
        if (std::string(arguments[index]) == "--candidate" && index + 1 < arguments.size()) {
            candidates.emplace_back(arguments[++index]);
        } else {
            rest.push_back(arguments[index]);
        }
    }
    const auto parsed = options(rest, {"--db", "--cache", "--header", "--manual", "--limit", "--target"},
                                {"--db", "--limit", "--target"});
    const auto limit = parsed.number("--limit", 40, -1'000'000, 1'000'000);
    if (!limit) {
        throw Failure{"--limit is not a whole number"};
    }
    WhatsAppHistoryStore store(*parsed.text("--db"), parsed.text("--cache").value_or(
                                                         WhatsAppHistoryStore::defaultCacheFile().string()));
    return snapshotJson(valueOr(store.read({parsed.text("--header"), candidates, parsed.text("--manual"),
                                            static_cast<int>(*limit), *parsed.text("--target")})));
}

json cacheCommand(const std::string& name, std::vector<char*> arguments) {
    const auto parsed =
        options(arguments, {"--cache", "--db", "--namespace", "--session", "--message", "--target", "--text"},
                {"--cache", "--namespace", "--session", "--message", "--target"});
    WhatsAppHistoryStore store(parsed.text("--db").value_or(WhatsAppHistoryStore::defaultDatabase().string()),
                               *parsed.text("--cache"));
    const WhatsAppHistoryStore::Scope scope{*parsed.text("--namespace"), *parsed.text("--session")};
    const auto message = messageOf(*parsed.text("--message"));
    const auto target = *parsed.text("--target");
    const auto text = parsed.text("--text").value_or("");
    if (name == "save") {
        succeed(store.save(text, scope, message, target));
    } else if (name == "save-transcript") {
        succeed(store.saveTranscript(text, scope, message));
    }
    const auto translation = valueOr(store.translation(scope, message, target));
    const auto transcript = valueOr(store.transcript(scope, message));
    return {{"translation", translation ? json(*translation) : json(nullptr)},
            {"transcript", transcript ? json(*transcript) : json(nullptr)}};
}

json media(std::vector<char*> arguments) {
    const auto parsed = options(arguments, {"--db", "--path"}, {"--db", "--path"});
    const WhatsAppHistoryStore store(*parsed.text("--db"));
    const auto url = store.mediaURL(*parsed.text("--path"));
    return {{"url", url ? json(url->string()) : json(nullptr)},
            {"fingerprint", store.mediaFingerprint(*parsed.text("--path"))}};
}

json sim(std::vector<char*> arguments) {
    const auto parsed =
        options(arguments, {"--db", "--script", "--host", "--status-file"}, {"--db", "--script"});
    std::ifstream file(*parsed.text("--script"));
    const auto script = json::parse(file, nullptr, false);
    const auto host = parsed.text("--host");
    const auto statusFile = parsed.text("--status-file");
    try {
        return vexilo::probe::runSidebarScript(
            *parsed.text("--db"), host ? std::optional<std::filesystem::path>(*host) : std::nullopt, script,
            statusFile ? std::optional<std::filesystem::path>(*statusFile) : std::nullopt);
    } catch (const std::exception& error) {
        throw Failure{error.what()};
    }
}

json frame(std::vector<char*> arguments) {
    auto parsed = vexilo::probe::ProbeOptions::parse(static_cast<int>(arguments.size()), arguments.data(), 2,
                                                     {"--owner", "--visible", "--gap"}, {"--prefer-left"},
                                                     {"--owner", "--visible"});
    if (!parsed) {
        throw Failure{"usage: frame --owner x,y,w,h --visible x,y,w,h [--gap G] [--prefer-left]"};
    }
    const auto owner = vexilo::probe::rectFromText(*parsed->text("--owner"));
    const auto visible = vexilo::probe::rectFromText(*parsed->text("--visible"));
    if (!owner || !visible) {
        throw Failure{"a rectangle is four finite numbers x,y,w,h with w and h not negative"};
    }
    double gap = kSidebarPanelGap;
    if (const auto text = parsed->text("--gap")) {
        const auto number = vexilo::probe::finiteNumber(*text);
        if (!number) {
            throw Failure{"--gap is a finite number"};
        }
        gap = *number;
    }
    return vexilo::probe::sidebarFrameText(*owner, *visible, gap, parsed->flag("--prefer-left"));
}

json menus(std::vector<char*> arguments) {
    const auto parsed = options(arguments, {"--sequence"}, {"--sequence"});
    try {
        return vexilo::probe::runMenuSequence(*parsed.text("--sequence"));
    } catch (const std::invalid_argument& error) {
        throw Failure{error.what()};
    }
}

/// native --target L TEXT: the text is the last argument.
json native(std::vector<char*> arguments) {
    if (arguments.size() < 3) {
        throw Failure{"usage: native --target L TEXT"};
    }
    const std::string text = arguments.back();
    arguments.pop_back();
    const auto parsed = options(arguments, {"--target"}, {"--target"});
    return HistoryNativeLanguage::matches(text, *parsed.text("--target"));
}

json display(std::vector<char*> arguments) {
    const auto parsed = options(arguments, {"--original", "--translation", "--target", "--show-original"},
                                {"--original", "--translation", "--target", "--show-original"});
    const auto showOriginal = *parsed.text("--show-original");
    if (showOriginal != "true" && showOriginal != "false") {
        throw Failure{"--show-original is true or false"};
    }
    const auto shown =
        HistoryNativeLanguage::display(*parsed.text("--original"), *parsed.text("--translation"),
                                       *parsed.text("--target"), showOriginal == "true");
    return {{"original", shown.original}, {"translation", shown.translation}};
}

json viewportCommand(std::vector<char*> arguments) {
    const auto parsed = options(arguments, {"--tree"}, {"--tree"});
    try {
        return vexilo::probe::readViewport(*parsed.text("--tree"));
    } catch (const std::invalid_argument& error) {
        throw Failure{error.what()};
    }
}

json alignCommand(std::vector<char*> arguments) {
    const auto parsed = options(arguments, {"--viewport", "--messages"}, {"--viewport", "--messages"});
    try {
        return vexilo::probe::align(*parsed.text("--viewport"), *parsed.text("--messages"));
    } catch (const std::invalid_argument& error) {
        throw Failure{error.what()};
    }
}

/// The UTF-8 byte counts of the pieces the text on standard input is sent in.
json chunks() {
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    json sizes = json::array();
    for (const auto& piece : translationPieces(text)) {
        sizes.push_back(piece.size());
    }
    return sizes;
}

std::string modeOf(const std::filesystem::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        return "";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04o", facts.st_mode & 07777U);
    return text;
}

/// A little-endian field of a WAV header.
std::uint32_t headerField(const std::string& header, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < size && offset + index < header.size(); ++index) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[offset + index]))
                 << (8 * index);
    }
    return value;
}

json voicePrepare(std::vector<char*> arguments) {
    if (arguments.size() < 3) {
        throw Failure{"usage: voice-prepare [--root D] [--cancel-after K] FILE"};
    }
    const std::filesystem::path file = arguments.back();
    arguments.pop_back();
    const auto parsed = options(arguments, {"--root", "--cancel-after"}, {});
    const auto cancelAfter = parsed.number("--cancel-after", 0, 1, 1'000'000);
    if (!cancelAfter) {
        throw Failure{"--cancel-after is not a whole number above 0"};
    }
    const auto root = parsed.text("--root");
    OverlayHostRequest cancellation;
    long long written = 0;
    const auto prepared = WhatsAppHistoryAudio::prepare(
        file, cancellation, root ? std::optional<std::filesystem::path>(*root) : std::nullopt,
        vexilo::platform::SystemClock::shared(), [&](const std::filesystem::path&) {
            if (++written == *cancelAfter) {
                cancellation.cancel();
            }
        });
    if (!prepared) {
        const auto& error = prepared.error();
        throw Failure{error.description(), error.failure() != nullptr ? "overlay"
                                           : error.isCancellation()   ? "cancelled"
                                                                      : "system"};
    }
    json files = json::array();
    for (const auto& segment : (*prepared)->files()) {
        std::ifstream input(segment, std::ios::binary);
        std::string header(44, '\0');
        input.read(header.data(), static_cast<std::streamsize>(header.size()));
        files.push_back({{"name", segment.filename().string()},
                         {"bytes", std::filesystem::file_size(segment)},
                         {"mode", modeOf(segment)},
                         {"rate", headerField(header, 24, 4)},
                         {"channels", headerField(header, 22, 2)},
                         {"bits", headerField(header, 34, 2)}});
    }
    return {{"directory", (*prepared)->directory().string()},
            {"directoryMode", modeOf((*prepared)->directory())},
            {"files", files}};
}

json run(int argc, char** argv) {
    if (argc < 2) {
        throw Failure{
            "usage: read | save | save-transcript | lookup | media | sim | frame | menus | native | display "
            "| "
            "chunks | viewport | align | voice-prepare"};
    }
    std::vector<char*> arguments(argv, argv + argc);
    const std::string name = argv[1];
    if (name == "read") {
        return read(arguments);
    }
    if (name == "save" || name == "save-transcript" || name == "lookup") {
        return cacheCommand(name, arguments);
    }
    if (name == "media") {
        return media(arguments);
    }
    if (name == "sim") {
        return sim(arguments);
    }
    if (name == "frame") {
        return frame(arguments);
    }
    if (name == "menus") {
        return menus(arguments);
    }
    if (name == "native") {
        return native(arguments);
    }
    if (name == "display") {
        return display(arguments);
    }
    if (name == "chunks") {
        return chunks();
    }
    if (name == "viewport") {
        return viewportCommand(arguments);
    }
    if (name == "align") {
        return alignCommand(arguments);
    }
    if (name == "voice-prepare") {
        return voicePrepare(arguments);
    }
    throw Failure{"unknown command " + name};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::cout << run(argc, argv).dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
        return 0;
    } catch (const Failure& failure) {
        json reply{{"error", failure.description}};
        if (failure.kind) {
            reply["kind"] = *failure.kind;
        }
        std::cout << reply.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
        return 1;
    }
}
