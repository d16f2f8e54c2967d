/// voice-place --microphone X,Y,W,H --screen X,Y,W,H/X,Y,W,H …  (origin "x y" in the panel's bottom-left
/// form) voice-waveform LEVEL…                                         (the 56 stored values) voice-button
/// --title T [--prominent] [--disabled] [--highlighted] [--focused] [--dark] --out P voice-panel --out P
/// voice-snapshot --out P [--recording]                          (the flow's panel snapshot, as the program's
///                                                               "--voice-ui-snapshot" draws it)
/// ptt-controls --pid P | ptt-press trash|pause|play|send --pid P   (the controls looked for while P runs)
/// attach --file F [--linger S] [--refuse focus|keys]    (prints the posted keys once staged or refused)
/// Failures print their text on stderr and exit 1; bad usage exits 2.
#include "tests/probes/whatsapp-probe/VoiceCommands.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeOptions.h"
#include "StandInRead.h"
#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "app/whatsapp/voice/OverlayVoiceController.h"
#include "app/whatsapp/voice/VoiceContentView.h"
#include "app/whatsapp/voice/VoicePanelElements.h"
#include "app/whatsapp/voice/VoicePanelPlacement.h"
#include "app/whatsapp/voice/WhatsAppVoiceAttachment.h"
#include "app/widgets/WindowPlatform.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/desktop/FakeKeyPoster.h"

namespace vexilo::probe {

namespace {

using nlohmann::json;
using platform::desktop::ScreenRect;
using namespace vexilo::whatsapp;

// Exit status for malformed arguments, kept apart from the 1 that a Failure produces.
constexpr int kUsage = 2;

// Thrown wherever a command's arguments cannot be used. runVoiceCommand catches it, points at this
// file on stderr and returns kUsage.
struct Usage {};
// Carries the text that runVoiceCommand prints on stderr before returning 1.
struct Failure {
    std::string text;
};

// Accepts exactly four numbers separated by single commas with nothing after them. "10,20,30,40"
// gives x 10, y 20, width 30, height 40. "10,20,30" fails at the missing third comma, and
// "10,20,30,40x" fails the eof check because the trailing characters are never read.
std::optional<ScreenRect> rectangle(const std::string& text) {
    std::istringstream input(text);
    ScreenRect rect;
    char first = 0, second = 0, third = 0;
    if (!(input >> rect.x >> first >> rect.y >> second >> rect.width >> third >> rect.height) ||
        first != ',' || second != ',' || third != ',' || !input.eof()) {
        return std::nullopt;
    }
    return rect;
}

// The same parse, but an unreadable rectangle becomes a usage error instead of an empty result.
ScreenRect requireRectangle(const std::string& text) {
    const auto rect = rectangle(text);
    if (!rect)
        throw Usage{};
    return *rect;
}

/// The widgets' application: drawing commands draw offscreen so pictures do not depend on the display.
QApplication& application(bool offscreen) {
    // The platform variable only counts if it is set before the QApplication below is built. The
    // object is static, so the first call's flag decides for the whole process.
    if (offscreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for its whole life, so they are static rather
    // than locals of this call.
    static int argc = 1;
    static char name[] = "vexilo-whatsapp-probe";
    static char* argv[] = {name, nullptr};
    // Built once and never deleted, so it lives until the process ends through std::_Exit in main.
    static auto* made = new QApplication(argc, argv);
    return *made;
}

// Options are read from argv[2] on, after the program and command names. Any parse failure becomes
// a usage error.
ProbeOptions options(int argc, char** argv, const std::set<std::string>& valued,
                     const std::set<std::string>& flags, const std::set<std::string>& required) {
    auto parsed = ProbeOptions::parse(argc, argv, 2, valued, flags, required);
    if (!parsed)
        throw Usage{};
    return std::move(*parsed);
}

// grab() renders the widget into a pixmap, which is saved as PNG; a failed save is reported as a
// Failure.
void save(QWidget& widget, const std::string& path) {
    if (!widget.grab().save(QString::fromStdString(path), "PNG"))
        throw Failure{"The picture cannot be written."};
}

int voicePlace(int argc, char** argv) {
    std::optional<ScreenRect> microphone;
    std::vector<VoiceScreen> screens;
    // Arguments are taken as name/value pairs from index 2. A trailing lone name is skipped by the
    // loop condition, and the odd-argc check after the loop catches it: "voice-place --microphone
    // R --screen" has argc 5 and is rejected.
    for (int index = 2; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        const std::string value = argv[index + 1];
        // A second --microphone falls through to the usage error.
        if (name == "--microphone" && !microphone) {
            microphone = requireRectangle(value);
        } else if (name == "--screen" && value.find('/') != std::string::npos) {
            const auto slash = value.find('/');
            screens.push_back(
                {requireRectangle(value.substr(0, slash)), requireRectangle(value.substr(slash + 1))});
        } else {
            throw Usage{};
        }
    }
    if (!microphone || argc % 2 != 0)
        throw Usage{};
    // Both coordinates are printed with up to 12 significant digits separated by a space, so
    // callers can compare them with little rounding.
    const QPointF origin = voicePanelOrigin(*microphone, screens);
    std::cout << QString::number(origin.x(), 'g', 12).toStdString() << ' '
              << QString::number(origin.y(), 'g', 12).toStdString() << std::endl;
    return 0;
}

int voiceWaveform(int argc, char** argv) {
    // The offscreen application exists before any Qt type is used.
    application(true);
    VoiceWaveform waveform;
    for (int index = 2; index < argc; ++index) {
        char* end = nullptr;
        // Each argument must parse wholly as a number. For "0.5x", end stops at 'x'; for an empty
        // argument, end stays at the start; both count as bad usage.
        const double level = std::strtod(argv[index], &end);
        if (end == argv[index] || *end != '\0')
            throw Usage{};
        waveform.append(level);
    }
    // Prints whatever levels the waveform keeps after the appends, as one JSON array.
    std::cout << json(waveform.levels()).dump() << std::endl;
    return 0;
}

int voiceButton(int argc, char** argv) {
    const auto parsed =
        options(argc, argv, {"--title", "--out"},
                {"--prominent", "--disabled", "--highlighted", "--focused", "--dark"}, {"--title", "--out"});
    auto& app = application(true);
    VoiceContentView content;
    // --dark replaces the window, text and highlight colours on the content, so the button draws
    // against a dark background.
    if (parsed.flag("--dark")) {
        QPalette dark = content.palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Highlight, QColor(10, 95, 255));
        content.setPalette(dark);
    }
    // The content and the button share one 85 by 32 size, so the saved picture is exactly the
    // button.
    content.setFixedSize(85, 32);
    VoiceActionButton button(QString::fromStdString(*parsed.text("--title")), &content);
    button.setGeometry(0, 0, 85, 32);
    button.setProminent(parsed.flag("--prominent"));
    button.setEnabled(!parsed.flag("--disabled"));
    button.setDown(parsed.flag("--highlighted"));
    content.show();
    // Focus only sticks in an active window. Processing events delivers the focus change before
    // hasFocus is checked, and the picture is refused if it did not land.
    if (parsed.flag("--focused")) {
        QApplication::setActiveWindow(&content);
        button.setFocus(Qt::OtherFocusReason);
        app.processEvents();
        if (!button.hasFocus())
            throw Failure{"The button did not take the focus."};
    }
    save(content, *parsed.text("--out"));
    return 0;
}

int voicePanel(int argc, char** argv) {
    const auto parsed = options(argc, argv, {"--out"}, {}, {"--out"});
    application(true);
    auto elements = buildVoicePanel(widgets::WindowPlatform::desktop());
    save(*elements.content, *parsed.text("--out"));
    return 0;
}

// The controller draws the snapshot within the event loop and ends it through the terminate
// callback with status 0. Success therefore needs both that status and the file existing
// afterwards.
int voiceSnapshot(int argc, char** argv) {
    const auto parsed = options(argc, argv, {"--out"}, {"--recording"}, {"--out"});
    auto& app = application(true);
    whatsapp::testing::FakeWhatsApp whatsApp;
    OverlayVoiceController flow(nullptr, whatsApp.access, widgets::WindowPlatform::desktop(),
                                {.terminate = [&app] { app.exit(0); }});
    flow.snapshotUI(*parsed.text("--out"), parsed.flag("--recording"));
    if (app.exec() != 0 || !std::filesystem::exists(*parsed.text("--out"))) {
        throw Failure{"The picture cannot be written."};
    }
    return 0;
}

pid_t requirePid(const ProbeOptions& parsed) {
    // The pid must lie between 1 and the largest pid_t; anything else is a usage error.
    const auto pid = parsed.number("--pid", 0, 1, std::numeric_limits<pid_t>::max());
    if (!pid)
        throw Usage{};
    return static_cast<pid_t>(*pid);
}

/// The push-to-talk controls of process `pid`, looked for while it runs.
std::optional<NativeVoiceUI> findControls(pid_t pid) {
    // kill with signal 0 sends nothing and only reports whether the process can be signalled. The
    // read is therefore retried only while that process is alive.
    return readWhileRunning([pid] { return ::kill(pid, 0) == 0; },
                            [pid] { return NativeVoiceUI::read(patientAccess(), pid); });
}

int pttControls(int argc, char** argv) {
    const pid_t pid = requirePid(options(argc, argv, {"--pid"}, {}, {"--pid"}));
    const auto controls = findControls(pid);
    // With no controls found, JSON null is printed and the status is 1. Otherwise each control is
    // reported as present or absent.
    if (!controls) {
        std::cout << "null" << std::endl;
        return 1;
    }
    std::cout << json{{"chat", controls->chat},
                      {"trash", controls->trash.has_value()},
                      {"pause", controls->pause.has_value()},
                      {"play", controls->play.has_value()},
                      {"send", controls->send.has_value()}}
                     .dump()
              << std::endl;
    return 0;
}

int pttPress(int argc, char** argv) {
    if (argc < 3)
        throw Usage{};
    const std::string name = argv[2];
    // Each control name maps to the NativeVoiceUI member holding that element, so one lookup picks
    // which optional to press.
    const std::map<std::string, std::optional<platform::desktop::AccessibleElement> NativeVoiceUI::*>
        controls{{"trash", &NativeVoiceUI::trash},
                 {"pause", &NativeVoiceUI::pause},
                 {"play", &NativeVoiceUI::play},
                 {"send", &NativeVoiceUI::send}};
    if (!controls.contains(name))
        throw Usage{};
    // The control name is argv[2], so options are parsed from index 3.
    auto parsed = ProbeOptions::parse(argc, argv, 3, {"--pid"}, {}, {"--pid"});
    if (!parsed)
        throw Usage{};
    const pid_t pid = requirePid(*parsed);
    const auto read = findControls(pid);
    const auto pressed =
        NativeVoiceUI::press(patientAccess(), read ? (*read).*controls.at(name) : std::nullopt);
    if (!pressed)
        throw Failure{pressed.error().message};
    std::cout << "true" << std::endl;
    return 0;
}

int attach(int argc, char** argv) {
    const auto parsed = options(argc, argv, {"--file", "--linger", "--refuse"}, {}, {"--file"});
    // --linger defaults to 2 seconds. An empty --refuse means neither focus nor keys is refused.
    const auto linger = parsed.positive("--linger", 2.0);
    const auto refuse = parsed.text("--refuse").value_or("");
    if (!linger || (!refuse.empty() && refuse != "focus" && refuse != "keys"))
        throw Usage{};
    auto& app = application(false);

    whatsapp::testing::FakeWhatsApp whatsApp;
    // The fake composer starts empty, refuses focus only for "--refuse focus", and the first
    // running application is made frontmost.
    whatsApp.tree[whatsApp.composer].value = "";
    whatsApp.tree[whatsApp.composer].refusesFocus = refuse == "focus";
    whatsApp.workspace.frontmost = whatsApp.workspace.running.front();
    platform::desktop::FakeKeyPoster keys;
    keys.accepts = refuse != "keys";
    const auto context = whatsApp.access.context();
    if (!context)
        throw Failure{"The fake WhatsApp has no context."};

    const auto staged = WhatsAppVoiceAttachment::stage(
        *parsed.text("--file"), *context,
        VoiceAttachmentDesktop{whatsApp.access, platform::clipboard::QtClipboard::shared(), keys,
                               platform::SystemClock::shared()});
    // The posted keys are printed before lingering, whether staging succeeded or not.
    json posted = json::array();
    for (const auto& key : keys.posted) {
        posted.push_back({{"pid", key.pid}, {"keysym", key.keysym}, {"flags", key.flags}});
    }
    std::cout << json{{"posted", posted}}.dump() << std::endl;
    // Stay, serving the clipboard, while the restore runs and others read it.
    QTimer::singleShot(static_cast<int>(*linger * 1000), &app, &QCoreApplication::quit);
    app.exec();
    // A staging failure is only raised after the lingering loop has ended, so the clipboard is
    // served either way.
    if (!staged)
        throw Failure{staged.error().message};
    return 0;
}

}  // namespace

std::optional<int> runVoiceCommand(int argc, char** argv) {
    static const std::map<std::string, std::function<int(int, char**)>> commands{
        {"voice-place", voicePlace},       {"voice-waveform", voiceWaveform},
        {"voice-button", voiceButton},     {"voice-panel", voicePanel},
        {"voice-snapshot", voiceSnapshot}, {"ptt-controls", pttControls},
        {"ptt-press", pttPress},           {"attach", attach}};
    // An unknown or missing command returns nothing so that main can try its other command groups.
    if (argc < 2 || !commands.contains(argv[1]))
        return std::nullopt;
    try {
        return commands.at(argv[1])(argc, argv);
    } catch (const Usage&) {
        std::cerr << "usage: see tests/probes/whatsapp-probe/VoiceCommands.cpp\n";
        return kUsage;
    } catch (const Failure& failure) {
        std::cerr << failure.text << std::endl;
        return 1;
    }
}

}  // namespace vexilo::probe
