/*
 * Runs the probe's keys command. It parses --take and --deadline, hooks the display's Return key
 * through an X11 key event source, and prints each of the hook's notices as a line until standard
 * input ends.
 */
#include "KeysCommand.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <iostream>

#include "ProbeOptions.h"
#include "app/whatsapp/overlay/EnterKeyHook.h"
#include "platform/desktop/X11KeyEventSource.h"

int runKeysCommand(int argc, char** argv) {
    using vexilo::whatsapp::EnterKeyHook;
    const auto options = vexilo::probe::ProbeOptions::parse(argc, argv, 2, {"--deadline"}, {"--take"});
    // --deadline must be 1 to 60000 ms and defaults to the hook's own; a failed parse or a bad
    // number prints usage and exits 2 before any application exists.
    const auto deadline =
        options ? options->number("--deadline", EnterKeyHook::kDefaultDeadline.count(), 1, 60'000)
                : std::nullopt;
    if (!deadline) {
        std::cerr << "usage: vexilo-whatsapp-probe keys [--take] [--deadline MS]\n";
        return 2;
    }
    const bool take = options->flag("--take");
    QCoreApplication application(argc, argv);
    EnterKeyHook hook(std::make_unique<vexilo::platform::desktop::X11KeyEventSource>(),
                      std::chrono::milliseconds(*deadline));
    const auto say = [](const char* line) { std::cout << line << std::endl; };
    // Capture and cancel share one provider: with --take it returns an action that prints "taken",
    // otherwise an empty action.
    const auto provider = [take, say] {
        return take ? EnterKeyHook::KeyAction([say] { say("taken"); }) : EnterKeyHook::KeyAction();
    };
    hook.capture = provider;
    hook.cancel = provider;
    hook.didType = [say] { say("typed"); };
    hook.didTripleOption = [say] { say("triple-option"); };
    // A change prints "disabled" only when it leaves the hook inactive.
    hook.didChange = [&hook, say] {
        if (!hook.active())
            say("disabled");
    };
    if (!hook.start()) {
        std::cout
            << "The keyboard cannot be watched (no display, no XInput 2.2, or another client grabs the keys)."
            << std::endl;
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        // A read of 0 (end of input) or an error quits the loop; any other input is thrown away.
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0)
            application.quit();
    });
    say("ready");
    return application.exec();
}
