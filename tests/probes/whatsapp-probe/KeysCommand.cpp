#include "KeysCommand.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <iostream>

#include "app/whatsapp/overlay/EnterKeyHook.h"
#include "platform/desktop/X11KeyEventSource.h"

int runKeysCommand(int argc, char** argv, const std::vector<std::string>& arguments) {
    using vexilo::whatsapp::EnterKeyHook;
    const bool take = arguments == std::vector<std::string>{"--take"};
    if (!take && !arguments.empty()) {
        std::cerr << "usage: vexilo-whatsapp-probe keys [--take]\n";
        return 2;
    }
    QCoreApplication application(argc, argv);
    EnterKeyHook hook(std::make_unique<vexilo::platform::desktop::X11KeyEventSource>());
    const auto say = [](const char* line) { std::cout << line << std::endl; };
    const auto provider = [take, say] {
        return take ? EnterKeyHook::KeyAction([say] { say("taken"); }) : EnterKeyHook::KeyAction();
    };
    hook.capture = provider;
    hook.cancel = provider;
    hook.didType = [say] { say("typed"); };
    hook.didTripleOption = [say] { say("triple-option"); };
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
        if (::read(STDIN_FILENO, chunk, sizeof chunk) <= 0)
            application.quit();
    });
    say("ready");
    return application.exec();
}
