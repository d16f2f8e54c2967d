/*
 * Builds fake accessibility trees from JSON element objects and reads a WhatsApp history viewport
 * out of them with the real viewport reader. It also parses viewports and message lists from JSON
 * and runs the row alignment on them. buildWindow is shared with the sim command's desktop, so a
 * tree scripted there is read exactly as in readViewport. Every malformed input ends as
 * std::invalid_argument, and results that cannot be found come back as JSON null.
 */
#include "ViewportCommand.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "app/whatsapp/history/WhatsAppHistoryAlignment.h"
#include "app/whatsapp/history/WhatsAppHistoryViewport.h"
#include "platform/desktop/FakeAccessibilityTree.h"

namespace vexilo::probe {
namespace {

using namespace vexilo::whatsapp;
using nlohmann::json;
using platform::desktop::AccessibleRole;
using platform::desktop::FakeAccessibilityTree;
using platform::desktop::FakeElement;
using platform::desktop::ScreenRect;

json parsed(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file)
        throw std::invalid_argument("cannot read " + path.string());
    // Parsing with exceptions off yields a discarded value on bad JSON, which is turned into the
    // command's own error.
    auto value = json::parse(file, nullptr, false);
    if (value.is_discarded())
        throw std::invalid_argument(path.string() + " is not JSON");
    return value;
}

ScreenRect rectOf(const json& value) {
    // All four entries must be numbers, so a string or null coordinate is reported as a bad frame
    // instead of a JSON type error.
    if (!value.is_array() || value.size() != 4 ||
        !std::all_of(value.begin(), value.end(), [](const json& number) { return number.is_number(); })) {
        throw std::invalid_argument("a frame is [x, y, width, height]");
    }
    return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>(), value[3].get<double>()};
}

/// Infinite and NaN coordinates cannot be written as JSON numbers: null stands for them.
json numberJson(double number) {
    return std::isfinite(number) ? json(number) : json(nullptr);
}

json rectJson(const ScreenRect& rect) {
    return json::array(
        {numberJson(rect.x), numberJson(rect.y), numberJson(rect.width), numberJson(rect.height)});
}

std::optional<AccessibleRole> roleOf(const std::string& name) {
    static const std::map<std::string, AccessibleRole> roles{
        {"AXWindow", AccessibleRole::window},         {"AXButton", AccessibleRole::button},
        {"AXTextArea", AccessibleRole::text},         {"AXTextField", AccessibleRole::text},
        {"AXStaticText", AccessibleRole::staticText}, {"AXHeading", AccessibleRole::heading},
        {"AXScrollArea", AccessibleRole::scrollArea}, {"AXList", AccessibleRole::list},
        {"AXTable", AccessibleRole::table},           {"AXOutline", AccessibleRole::outline},
    };
    const auto found = roles.find(name);
    // Any unlisted name maps to other, so a present "role" always gives the element a role; both
    // text roles map to text.
    return found == roles.end() ? AccessibleRole::other : found->second;
}

std::optional<std::string> textOf(const json& element, const char* key) {
    if (!element.contains(key))
        return std::nullopt;
    // A present key of the wrong type is an error rather than being treated as absent.
    if (!element[key].is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is a string");
    return element[key].get<std::string>();
}

FakeElement fakeOf(const json& element) {
    if (!element.is_object())
        throw std::invalid_argument("an element is a JSON object");
    FakeElement fake;
    fake.identifier = textOf(element, "identifier");
    fake.value = textOf(element, "value");
    fake.description = textOf(element, "description");
    fake.title = textOf(element, "title");
    if (const auto role = textOf(element, "role"))
        fake.role = roleOf(*role);
    if (element.contains("frame"))
        fake.frame = rectOf(element["frame"]);
    if (element.contains("delay")) {
        const auto& delay = element["delay"];
        // The negated test also rejects values that do not compare, and the upper bound is one
        // hour in milliseconds.
        if (!delay.is_number() || !(delay.get<double>() >= 0) || delay.get<double>() > 3'600'000) {
            throw std::invalid_argument("\"delay\" is a number of milliseconds up to an hour");
        }
        // The cast truncates, so a delay of 2.7 costs 2 ms on the fake clock.
        fake.readCost = std::chrono::milliseconds(static_cast<std::int64_t>(delay.get<double>()));
    }
    return fake;
}

}  // namespace

/// Builds the tree without recursion, so that no depth of nesting in the file can exhaust the stack.
FakeAccessibilityTree::Id buildWindow(FakeAccessibilityTree& tree, const json& window, pid_t pid) {
    const auto application = tree.addApplication(pid);
    const auto root = tree.addWindow(application, fakeOf(window));
    // Holds pointers into `window`, which outlives the loop; each entry pairs an element's JSON
    // with its id in the tree.
    std::vector<std::pair<const json*, FakeAccessibilityTree::Id>> pending{{&window, root}};
    while (!pending.empty()) {
        const auto [element, id] = pending.back();
        pending.pop_back();
        static const json kNoChildren = json::array();
        // A shared empty array lets an element without "children" take the same path as one with
        // none.
        const json& children = element->contains("children") ? (*element)["children"] : kNoChildren;
        if (!children.is_array())
            throw std::invalid_argument("\"children\" is an array");
        std::vector<int> ids;
        for (const auto& child : children) {
            // All children of an element are added in JSON order before any is expanded, so
            // sibling ids are made in order and `ids` holds them by index.
            ids.push_back(tree.addChild(id, fakeOf(child)));
            pending.emplace_back(&child, ids.back());
        }
        if (element->contains("visibleRows")) {
            const json& rows = (*element)["visibleRows"];
            if (!rows.is_array())
                throw std::invalid_argument("\"visibleRows\" is an array of child indexes");
            std::vector<int> visible;
            for (const auto& index : rows) {
                // Indexes refer to this element's own children, so with three children, [0, 2]
                // selects the first and third ids; negative or fractional indexes are rejected.
                if (!index.is_number_unsigned() || index.get<std::size_t>() >= ids.size()) {
                    throw std::invalid_argument("\"visibleRows\" holds indexes of the element's children");
                }
                visible.push_back(ids[index.get<std::size_t>()]);
            }
            tree[id].visibleRows = std::move(visible);
        }
    }
    return root;
}

namespace {

WhatsAppHistoryViewport viewportOf(const json& value) {
    if (!value.is_object() || !value.contains("frame") || !value.contains("rows") ||
        !value["rows"].is_array()) {
        throw std::invalid_argument("a viewport is {\"frame\", \"rows\"}");
    }
    WhatsAppHistoryViewport viewport{.frame = rectOf(value["frame"]), .rows = {}};
    for (const auto& row : value["rows"]) {
        if (!row.is_object() || !row.contains("frame"))
            throw std::invalid_argument("a row is {\"identifier\", \"label\", \"frame\"}");
        // A row without identifier or label gets empty strings, while its frame is required.
        viewport.rows.push_back({.identifier = textOf(row, "identifier").value_or(""),
                                 .label = textOf(row, "label").value_or(""),
                                 .frame = rectOf(row["frame"])});
    }
    return viewport;
}

}  // namespace

WhatsAppHistoryMessage messageFromJson(const json& value) {
    if (!value.is_object())
        throw std::invalid_argument("a message is a JSON object");
    try {
        // value() throws a JSON type error when a present field has the wrong type; the catch
        // turns it into std::invalid_argument.
        return {.rowID = value.value("rowID", std::int64_t{0}),
                .stanza = value.value("stanza", std::string()),
                .text = value.value("text", std::string()),
                .fromMe = value.value("fromMe", false),
                .date = value.value("date", 0.0),
                .type = value.value("type", 0),
                .mediaPath = value.value("mediaPath", std::string()),
                .mediaVersion = value.value("mediaVersion", std::string()),
                .mediaDuration = value.value("mediaDuration", 0.0)};
    } catch (const json::exception& error) {
        throw std::invalid_argument(std::string("a message field: ") + error.what());
    }
}

json readViewport(const std::filesystem::path& treeFile) {
    const json window = parsed(treeFile);
    platform::FakeClock clock;
    FakeAccessibilityTree tree(&clock);
    // Process 1 matches the pid in the context below, so the reader finds the window it was given.
    const auto root = buildWindow(tree, window, 1);
    WhatsAppHistoryViewportReader reader(clock, &tree);
    const auto element = tree.element(root);
    // The window element also serves as the editor; no chat, header or button frames are given, so
    // only the tree itself shapes the result.
    const auto viewport = reader.read(WhatsAppContext{.pid = 1,
                                                      .window = element,
                                                      .editor = element,
                                                      .send = std::nullopt,
                                                      .microphone = std::nullopt,
                                                      .chat = {},
                                                      .buttonFrame = std::nullopt,
                                                      .microphoneFrame = std::nullopt,
                                                      .headerLabel = std::nullopt,
                                                      .headerCandidates = {}});
    if (!viewport)
        return nullptr;
    json rows = json::array();
    for (const auto& row : viewport->rows) {
        rows.push_back(
            {{"identifier", row.identifier}, {"label", row.label}, {"frame", rectJson(row.frame)}});
    }
    return {{"frame", rectJson(viewport->frame)}, {"rows", rows}};
}

json align(const std::filesystem::path& viewportFile, const std::filesystem::path& messagesFile) {
    const auto viewport = viewportOf(parsed(viewportFile));
    const json list = parsed(messagesFile);
    if (!list.is_array())
        throw std::invalid_argument("the messages are a JSON array");
    std::vector<WhatsAppHistoryMessage> messages;
    for (const auto& message : list)
        messages.push_back(messageFromJson(message));
    // No anchor, when the rows cannot be matched to the messages, is reported as JSON null.
    const auto anchor = WhatsAppHistoryAlignment::anchor(viewport, messages);
    if (!anchor)
        return nullptr;
    return {{"messageID", anchor->messageID}, {"screenY", anchor->screenY}};
}

}  // namespace vexilo::probe
