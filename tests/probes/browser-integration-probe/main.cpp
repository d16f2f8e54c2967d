/// \file
/// vexilo-browser-integration-probe [--prefix P] CMD: drives the Chrome integration from the command line for
/// tests and prints one JSON line. Never starts Chrome. Commands: refresh (no synchronisation), sync,
/// install, set KEY JSON, loaded, snapshot DIR, safe PATH, version JSON.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "browser-integration/BrowserExtensionIntegration.h"
#include "browser-integration/ChromeProfiles.h"
#include "browser-integration/ExtensionFiles.h"

namespace {

using namespace vexilo::browserintegration;
using nlohmann::json;

// The integration's visible state as one JSON object, which main prints on a single line.
json stateOf(const BrowserExtensionIntegration& integration) {
    return {{"message", integration.message().toStdString()},
            {"installed", integration.installed()},
            {"enabledProfiles", integration.enabledProfiles()},
            {"disabledProfiles", integration.disabledProfiles()},
            {"unknownProfiles", integration.unknownProfiles()},
            {"showingInstallGuide", integration.showingInstallGuide()},
            {"working", integration.working()},
            {"settings", integration.settings()},
            {"extensionDetected", integration.extensionDetected()},
            {"extensionStatus", integration.extensionStatus().toStdString()}};
}

// An object with "error" is what makes main exit with 1.
json failure(const std::string& text) {
    return {{"error", text}};
}

// Lists the folders where the extension whose manifest key matches the source extension's is
// loaded. It fails when the source folder cannot be found or its manifest has no string "key".
json loaded(const IntegrationPaths& paths) {
    const auto source = sourceDirectory(paths.sourceExtension());
    if (!source) {
        return failure(source.error().description);
    }
    const auto manifest = readJsonObject(*source / "manifest.json");
    if (!manifest || !manifest->contains("key") || !(*manifest)["key"].is_string()) {
        return failure(describe(BrowserSetupError::ExtensionIdentityMissing));
    }
    json folders = json::array();
    for (const auto& folder :
         loadedExtensionDirectories(paths, *source, (*manifest)["key"].get<std::string>())) {
        folders.push_back(folder.string());
    }
    // An array, so main exits with 0 even when no folder is listed.
    return folders;
}

json run(const IntegrationPaths& paths, const std::vector<std::string>& command) {
    // Each command builds a fresh integration over the application's preference store; the flag
    // says whether it synchronises, which is the only difference between refresh and sync.
    const auto integration = [&](bool synchronize) {
        return std::make_unique<BrowserExtensionIntegration>(
            paths, vexilo::platform::PreferencesStore::named(vexilo::platform::kAppPreferencesDomain),
            std::make_unique<ClosedDesktop>(), synchronize);
    };
    const std::string& name = command[0];
    if (name == "refresh" || name == "sync") {
        return stateOf(*integration(name == "sync"));
    }
    if (name == "install") {
        auto installing = integration(false);
        // The value install() returns is reported as "returned" beside the state it leaves.
        const bool returned = installing->install(false);
        json state = stateOf(*installing);
        state["returned"] = returned;
        return state;
    }
    if (name == "set" && command.size() == 3) {
        // Parsed without exceptions; text that is not JSON yields a discarded value, checked next.
        json value = json::parse(command[2], nullptr, false);
        if (value.is_discarded()) {
            return failure("not JSON: " + command[2]);
        }
        auto setting = integration(false);
        setting->set(command[1], std::move(value));
        return stateOf(*setting);
    }
    if (name == "loaded") {
        return loaded(paths);
    }
    if (name == "snapshot" && command.size() == 2) {
        const auto taken = snapshot(command[1]);
        return taken ? json(*taken) : failure(taken.error().description);
    }
    if (name == "safe" && command.size() == 2) {
        // The same path is checked twice, with the flag off and then on, and both answers are
        // reported.
        return {{"safe", safeUserPath(paths.home, command[1], false)},
                {"existingDirectory", safeUserPath(paths.home, command[1], true)}};
    }
    if (name == "version" && command.size() == 2) {
        // Parsed without exceptions, so invalid text reaches manifestVersion() as a discarded
        // value instead of throwing; no version becomes JSON null.
        const json manifest = json::parse(command[1], nullptr, false);
        const auto version = manifestVersion(manifest);
        return {{"version", version ? json(*version) : json()}};
    }
    // Unknown commands, wrong argument counts and the "help" that main passes for an empty command
    // all end here.
    return failure(
        "usage: vexilo-browser-integration-probe [--prefix P] refresh|sync|install|set KEY JSON|"
        "loaded|snapshot DIR|safe PATH|version JSON");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    IntegrationPaths paths = IntegrationPaths::current();
    // --prefix is recognised only as the first argument; it roots every path under P instead of
    // the current user's.
    if (arguments.size() >= 2 && arguments[0] == "--prefix") {
        paths = IntegrationPaths::forPrefix(arguments[1]);
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    const json result = arguments.empty() ? run(paths, {"help"}) : run(paths, arguments);
    std::cout << result.dump() << '\n';
    // Only an object holding "error" exits with 1; arrays and other objects exit with 0.
    return result.is_object() && result.contains("error") ? 1 : 0;
}
