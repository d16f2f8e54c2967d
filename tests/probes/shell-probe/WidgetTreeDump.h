/// \file
/// A window as JSON, the same for every window of the shell: its title, geometry and level, then each visible
/// widget in order with what a user sees of it (kind, texts, state, entries). A menu lists its items instead.
#pragma once

#include <nlohmann/json.hpp>

class QObject;
class QWidget;

namespace vexilo::accountui {
class MembershipWebView;
}

namespace vexilo::probes {

/// `extras` go after the geometry, in their order (a window's own figures, such as its preferred height).
nlohmann::ordered_json dumpWindow(const QWidget& window,
                                  const nlohmann::ordered_json& extras = nlohmann::ordered_json::object());

/// The visible widgets under `root` (or a menu's items), depth first in child order.
nlohmann::ordered_json dumpWidgets(const QWidget& root);

/// The web engine's view in a membership view (none when it is empty), used through its properties and
/// signals alone: the probe does not link the web engine, which loads as in the program, with the first page.
QObject* webEngineView(const accountui::MembershipWebView& view);

}  // namespace vexilo::probes
