/// \file
/// vexilo-whatsapp-probe CMD: WhatsApp Desktop through this session's accessibility bus and display, for
/// tests and by hand. Prints one JSON value; a failure prints its text and exits 1. Commands: context,
/// chat-key, text, replace TEXT, press-send [--expected TEXT], focus (each of these looks for the window
/// while a WhatsApp process runs, with patient time limits: StandInRead.h), trusted, frontmost, windows,
/// prefs;
/// and (ProbeCommands.h) translate, recognize, voice and overlay; the recorder's wav and record
/// (RecorderCommands.h);
/// keys [--take] [--deadline MS] prints lines until stdin ends (KeysCommand.h).
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KeysCommand.h"
#include "ProbeCommands.h"
#include "StandInRead.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "tests/probes/whatsapp-probe/RecorderCommands.h"
#include "tests/probes/whatsapp-probe/VoiceCommands.h"

namespace {

using namespace vexilo::whatsapp;
using nlohmann::json;

// Carries a command's failure text, which main prints on stdout before returning 1.
struct Failure {
    std::string text;
};

// Gives a rectangle as a JSON array [x, y, width, height], or JSON null when there is none.
json rectangle(const std::optional<vexilo::platform::desktop::ScreenRect>& rect) {
    if (!rect)
        return nullptr;
    return {rect->x, rect->y, rect->width, rect->height};
}

/// The stand-in's context, looked for while a WhatsApp process runs.
std::optional<WhatsAppContext> findContext(WhatsAppAccess& access) {
    // The read is retried for as long as any application with WhatsApp's bundle ID runs. With none
    // running, the first empty answer is returned at once.
    return vexilo::probe::readWhileRunning(
        [&] { return !access.desktop().workspace.runningApplications(WhatsAppAccess::kBundleID).empty(); },
        [&] { return access.context(); });
}

// The same search, but an empty result becomes a Failure instead of null.
WhatsAppContext requireContext(WhatsAppAccess& access) {
    auto context = findContext(access);
    if (!context)
        throw Failure{"WhatsApp Desktop was not found."};
    return *context;
}

// Unwraps a successful result, or turns the overlay failure's message into a Failure.
template <class T>
T valueOr(vexilo::Expected<T, OverlayFailure> result) {
    if (!result)
        throw Failure{result.error().message};
    return std::move(result.value());
}

void done(vexilo::Expected<void, OverlayFailure> result) {
    if (!result)
        throw Failure{result.error().message};
}

using Command = std::function<json(WhatsAppAccess&, const std::vector<std::string>&)>;

// Built once on first use. Each entry turns the access and the arguments after the command name
// into one JSON value to print.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table{
        {"context",
         [](WhatsAppAccess& access, const auto&) -> json {
             const auto context = findContext(access);
             // Unlike the other commands, context answers null rather than failing when no window
             // is found.
             if (!context)
                 return nullptr;
             return {{"pid", context->pid},
                     {"chat", context->chat},
                     {"send", context->send.has_value()},
                     {"microphone", context->microphone.has_value()},
                     {"buttonFrame", rectangle(context->buttonFrame)},
                     {"microphoneFrame", rectangle(context->microphoneFrame)},
                     {"headerLabel", context->headerLabel ? json(*context->headerLabel) : json(nullptr)},
                     {"headerCandidates", context->headerCandidates}};
         }},
        {"chat-key", [](WhatsAppAccess& access, const auto&) -> json { return requireContext(access).chat; }},
        {"text",
         [](WhatsAppAccess& access, const auto&) -> json {
             return valueOr(access.text(requireContext(access)));
         }},
        {"replace",
         [](WhatsAppAccess& access, const std::vector<std::string>& arguments) -> json {
             // replace takes exactly one argument, the new text.
             if (arguments.size() != 1)
                 throw Failure{"usage: replace TEXT"};
             done(access.replace(arguments[0], requireContext(access)));
             return true;
         }},
        {"press-send",
         [](WhatsAppAccess& access, const std::vector<std::string>& arguments) -> json {
             std::optional<std::string> expected;
             // press-send takes either no arguments or exactly "--expected TEXT". Anything else
             // fails with exit 1, not the usage status 2.
             if (arguments.size() == 2 && arguments[0] == "--expected") {
                 expected = arguments[1];
             } else if (!arguments.empty()) {
                 throw Failure{"usage: press-send [--expected TEXT]"};
             }
             done(access.pressSend(requireContext(access), expected));
             return true;
         }},
        {"focus",
         [](WhatsAppAccess& access, const auto&) -> json {
             return access.composerHasFocus(requireContext(access));
         }},
        {"trusted",
         [](WhatsAppAccess& access, const auto&) -> json { return access.desktop().trust.isTrusted(); }},
        {"frontmost",
         [](WhatsAppAccess& access, const auto&) -> json {
             const auto frontmost = access.desktop().workspace.frontmostApplication();
             if (!frontmost)
                 return nullptr;
             return {{"pid", frontmost->pid}, {"bundle", frontmost->bundle}};
         }},
        {"windows",
         [](WhatsAppAccess& access, const auto&) -> json {
             // An unreadable window list is a failure, while an empty list prints as [].
             const auto windows = access.desktop().windows.onScreenWindows();
             if (!windows)
                 throw Failure{"The window list cannot be read."};
             json list = json::array();
             for (const auto& window : *windows) {
                 list.push_back({{"id", window.id},
                                 {"pid", window.pid},
                                 {"owner", window.ownerName},
                                 {"bounds", rectangle(window.bounds)},
                                 {"alpha", window.alpha ? json(*window.alpha) : json(nullptr)},
                                 {"layer", window.layer},
                                 {"desktopSurface", window.desktopSurface}});
             }
             return list;
         }},
        {"prefs",
         [](WhatsAppAccess&, const auto&) -> json {
             // Each listed key is read from the preferences suite and stored under its own name,
             // so the output is one object keyed by preference.
             const auto suite = WhatsAppDesktopPreferences::shared();
             json values = json::object();
             for (const auto key :
                  {preference::kEnabled, preference::kCaptureEnter, preference::kAuxiliaryWindowsHidden,
                   preference::kDefaultAuto, preference::kDefaultLanguage, preference::kNativeVoiceAutoSend,
                   preference::kLegacyPreferencesMigrated, preference::kHistorySidebarEnabled,
                   preference::kHistoryAutoTranslate, preference::kHistoryNativeLanguage,
                   preference::kHistoryFollowScroll, preference::kHistoryTranslateIncomingVoice,
                   preference::kHistoryShowOriginal}) {
                 values[std::string(key)] = WhatsAppDesktopPreferences::read(suite, key);
             }
             return values;
         }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    // Recorder commands run first, then voice commands. Both flush stdout and leave through
    // std::_Exit, so no static destructors run after them.
    if (const auto status = vexilo::probe::runRecorderCommand(argc, argv)) {
        std::fflush(stdout);
        std::_Exit(*status);
    }
    if (const auto status = vexilo::probe::runVoiceCommand(argc, argv)) {
        std::fflush(stdout);
        std::_Exit(*status);
    }
    if (argc >= 2 && vexilo::whatsapp::probe::isBridgeCommand(argv[1]))
        return vexilo::whatsapp::probe::runBridgeCommand(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "overlay")
        return vexilo::whatsapp::probe::runOverlayCommand(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "keys")
        return runKeysCommand(argc, argv);
    // Anything not handled above or found in the table gets the usage text and status 2.
    if (argc < 2 || !commands().contains(argv[1])) {
        std::cerr
            << "usage: vexilo-whatsapp-probe context|chat-key|text|replace TEXT|press-send [--expected TEXT]|"
               "focus|trusted|frontmost|windows|prefs|keys [--take] [--deadline MS]\n";
        return 2;
    }
    // The arguments after the command name are handed to the table's command.
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    try {
        const json result = commands().at(argv[1])(vexilo::probe::patientAccess(), arguments);
        // The JSON is printed compactly. Invalid UTF-8 in strings is replaced rather than making
        // dump throw.
        std::cout << result.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    } catch (const Failure& failure) {
        std::cout << failure.text << std::endl;
        return 1;
    }
    // The accessibility worker thread stays with the process; leave without running static destructors.
    std::fflush(stdout);
    // std::_Exit does not flush stdio buffers, which is why stdout is flushed first.
    std::_Exit(0);
}
