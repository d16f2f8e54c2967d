/*
 * Parses and prints "x,y,w,h" rectangles for the probe, runs them through the sidebar placement
 * rule, and replays a comma-separated script of menu events against one DesktopMenuTracking.
 * finiteNumber is the number parser that rectFromText builds on. rectText, through the local
 * shortest helper, prints in the same form, so a parsed rectangle prints back as text that parses
 * again. runMenuSequence owns its menus by name for one run and reports the tracker's state only
 * at dump steps.
 */
#include "PlacementCommands.h"

#include <QMenu>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "WidgetApplication.h"
#include "app/whatsapp/history/DesktopMenuTracking.h"
#include "app/whatsapp/history/HistorySidebarFrame.h"

namespace vexilo::probe {

std::optional<double> finiteNumber(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check rejects trailing text such as "3px". Values that are too large, such as
    // "1e400", fail with an out-of-range error. isfinite rejects the "inf" and "nan" that
    // from_chars accepts.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

namespace {

std::string shortest(double value) {
    char buffer[32];
    // to_chars without a precision gives the shortest text that reads back to the same double, so
    // 3.0 prints "3" and 0.1 prints "0.1"; the "0" fallback is taken only when the buffer is too
    // small.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : "0";
}

}  // namespace

std::optional<platform::desktop::ScreenRect> rectFromText(const std::string& text) {
    std::vector<double> parts;
    std::stringstream stream(text);
    // Each field must parse on its own, so "1,,3,4" fails at its empty field and " 1,2,3,4" fails
    // at the leading space.
    for (std::string part; std::getline(stream, part, ',');) {
        const auto number = finiteNumber(part);
        if (!number) {
            return std::nullopt;
        }
        parts.push_back(*number);
    }
    // getline yields no empty field after a final comma, so "1,2,3,4," would give four parts;
    // ends_with rejects it. Empty text gives no parts and fails the count. Negative x and y pass;
    // only width and height must be zero or more.
    if (parts.size() != 4 || parts[2] < 0 || parts[3] < 0 || text.ends_with(',')) {
        return std::nullopt;
    }
    return platform::desktop::ScreenRect{parts[0], parts[1], parts[2], parts[3]};
}

std::string rectText(const platform::desktop::ScreenRect& rect) {
    return shortest(rect.x) + "," + shortest(rect.y) + "," + shortest(rect.width) + "," +
           shortest(rect.height);
}

std::string sidebarFrameText(const platform::desktop::ScreenRect& owner,
                             const platform::desktop::ScreenRect& visible, double gap, bool preferLeft) {
    return rectText(whatsapp::sidebarFrame(owner, visible, gap, preferLeft));
}

nlohmann::json runMenuSequence(const std::string& sequence) {
    vexilo::testing::widgetApplication();
    whatsapp::DesktopMenuTracking tracker;
    int ended = 0;
    // The end callback only counts, so each dump reports how many times the tracker has ended so
    // far in this run.
    tracker.setOnEnd([&ended] { ++ended; });
    std::map<std::string, std::unique_ptr<QMenu>> menus;
    auto menu = [&menus](const std::string& name) -> QMenu& {
        auto& slot = menus[name];
        if (!slot) {
            slot = std::make_unique<QMenu>();
            // Each menu carries one action with its own name, so it is never empty; a hide of a
            // name not yet shown still makes the menu first.
            slot->addAction(QString::fromStdString(name));
        }
        return *slot;
    };
    nlohmann::json dumps = nlohmann::json::array();
    std::stringstream stream(sequence);
    for (std::string step; std::getline(stream, step, ',');) {
        const auto colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        // A step with no colon has an empty name, so "show" alone falls through to the
        // unknown-step error, "show:" is stopped just below, and "start:x" matches no branch and
        // is rejected too.
        const std::string name = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (colon != std::string::npos && name.empty()) {
            throw std::invalid_argument("a menu step without a name: " + step);
        }
        if (step == "start") {
            tracker.start();
        } else if (step == "stop") {
            tracker.stop();
        } else if (step == "dump") {
            dumps.push_back({{"active", tracker.active()}, {"ended", ended}});
        } else if (verb == "show" && !name.empty()) {
            menu(name).popup(QPoint(10, 10));
        } else if (verb == "hide" && !name.empty()) {
            menu(name).hide();
        } else if (verb == "destroy" && !name.empty()) {
            // Erasing deletes the QMenu while the tracker may still be running; a later show of
            // the same name builds a fresh menu.
            menus.erase(name);
        } else {
            throw std::invalid_argument("unknown menu step: " + step);
        }
    }
    return {{"dumps", dumps}};
}

}  // namespace vexilo::probe
