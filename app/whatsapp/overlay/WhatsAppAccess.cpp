/*
 * Reads and drives WhatsApp Desktop through the accessibility tree. context() takes the first
 * running WhatsApp process and tries its windows in order. contextIn() walks each window under a
 * depth, count and time budget, collecting the composer, send and microphone buttons and header
 * only from the top strip and the bottom band. headerLabels() turns the header into ordered,
 * deduplicated labels, and the first label names the chat through its SHA-256 key. The remaining
 * methods act on a WhatsAppContext: reading or replacing the draft, answering the focus and
 * input-method questions, and pressing send, re-reading the context first when an expected text is
 * given.
 */
#include "app/whatsapp/overlay/WhatsAppAccess.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <set>

#include "common/Digest.h"
#include "common/WhiteSpace.h"

namespace vexilo::whatsapp {

using platform::desktop::AccessibleElement;
using platform::desktop::AccessibleRole;
using platform::desktop::ScreenRect;

namespace {

// The walk stops below depth 19. The count is checked before it is incremented, so at most 150
// elements are visited.
constexpr int kWalkMaxDepth = 19;
constexpr int kWalkMaxCount = 149;
// The top band searched for the header is 65 units high. The header's own walk is bounded the same
// way, to depth 4 and at most 24 elements.
constexpr double kHeaderStripHeight = 65;
constexpr int kHeaderMaxDepth = 4;
constexpr int kHeaderMaxCount = 23;

const char* const kUnreadableDraft = "无法读取 WhatsApp 草稿。";
const char* const kReplaceRefused = "WhatsApp 未接受草稿替换；未发送消息。";
const char* const kConversationChanged = "会话或草稿已变化，未自动发送。";
const char* const kSendUnavailable = "无法执行原生发送按钮；请检查草稿后手动发送。";

// Scroll areas, lists, tables and outlines are never descended into, so long lists do not use up
// the walk's budget.
bool isContainer(std::optional<AccessibleRole> role) {
    return role == AccessibleRole::scrollArea || role == AccessibleRole::list ||
           role == AccessibleRole::table || role == AccessibleRole::outline;
}

// In the default C locale only ASCII letters change; UTF-8 bytes pass through unchanged.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return text.find(part) != text.npos; });
}

// Every failure here carries only a message; the second argument stays empty.
OverlayFailure failure(const char* message) {
    return OverlayFailure(message, std::nullopt);
}

}  // namespace

// State shared by one walk: the two bands an element must touch to be explored, the time limit,
// the visited count, and the last element found for each identifier.
struct WhatsAppAccess::Findings {
    ScreenRect headerStrip;
    ScreenRect composeRegion;
    std::chrono::steady_clock::duration deadline{};
    int visited = 0;
    std::optional<AccessibleElement> editor;
    std::optional<AccessibleElement> send;
    std::optional<AccessibleElement> microphone;
    std::optional<AccessibleElement> header;
};

// The bottom 65% of the window, capped at 480 units, and ending at the window's bottom. A 600-high
// window gives a 390-high band; a 1000-high window gives a 480-high band.
ScreenRect WhatsAppAccess::composeRegion(const ScreenRect& window) {
    const double height = std::min(0.65 * window.height, 480.0);
    return {window.x, window.maxY() - height, window.width, height};
}

std::string WhatsAppAccess::chatKeyOf(std::string_view label) {
    return "desktop:" + common::sha256Hex(label);
}

// Only the first running instance is examined. Its windows are tried in the tree's order, and the
// first window that yields a context wins.
std::optional<WhatsAppContext> WhatsAppAccess::context() {
    if (!desktop_.trust.isTrusted())
        return std::nullopt;
    const auto running = desktop_.workspace.runningApplications(kBundleID);
    if (running.empty())
        return std::nullopt;
    const pid_t pid = running.front().pid;
    const auto application = desktop_.tree.application(pid, limits_.callTimeout);
    if (!application)
        return std::nullopt;
    const auto windows = desktop_.tree.windows(*application);
    if (!windows)
        return std::nullopt;
    for (const auto& window : *windows) {
        if (auto found = contextIn(pid, window))
            return found;
    }
    return std::nullopt;
}

std::optional<WhatsAppContext> WhatsAppAccess::contextIn(pid_t pid, const AccessibleElement& window) {
    auto& tree = desktop_.tree;
    // A window is skipped only when it is known to be minimised; a window whose state cannot be
    // read is still walked.
    if (tree.minimised(window) == true)
        return std::nullopt;
    const auto frame = tree.frame(window);
    // Windows 350 wide or less, or 250 high or less, are skipped. The negated comparisons also
    // reject NaN sizes.
    if (!frame || !(frame->width > 350) || !(frame->height > 250))
        return std::nullopt;
    Findings findings;
    findings.headerStrip = {frame->x, frame->y, frame->width, kHeaderStripHeight};
    findings.composeRegion = composeRegion(*frame);
    // One deadline, taken from the clock's uptime, covers the whole walk of this window.
    findings.deadline = desktop_.clock.uptime() + limits_.walkBudget;
    walk(window, 0, findings);
    // The send and microphone buttons may be absent; the composer and the header are required.
    if (!findings.editor || !findings.header)
        return std::nullopt;
    auto labels = headerLabels(*findings.header);
    // The chat key comes from the first label, so a header that yields no label gives no context.
    if (labels.empty() || labels.front().empty())
        return std::nullopt;
    WhatsAppContext found{
        .pid = pid,
        .window = window,
        .editor = *findings.editor,
        .send = findings.send,
        .microphone = findings.microphone,
        .chat = chatKeyOf(labels.front()),
        .buttonFrame = findings.send ? tree.frame(*findings.send) : std::nullopt,
        .microphoneFrame = findings.microphone ? tree.frame(*findings.microphone) : std::nullopt,
        .headerLabel = labels.front(),
        .headerCandidates = std::move(labels),
    };
    return found;
}

void WhatsAppAccess::walk(const AccessibleElement& element, int depth, Findings& findings) {
    // Depth, count and deadline are checked before the element is counted, so the deadline also
    // cuts the walk short inside deep subtrees.
    if (depth > kWalkMaxDepth || findings.visited > kWalkMaxCount ||
        desktop_.clock.uptime() >= findings.deadline) {
        return;
    }
    ++findings.visited;
    auto& tree = desktop_.tree;
    // An element with a non-empty frame that touches neither band is pruned along with its
    // subtree. Elements without a frame, or with a zero size, are still explored.
    if (auto frame = tree.frame(element); frame && frame->width > 0 && frame->height > 0 &&
                                          !frame->intersects(findings.headerStrip) &&
                                          !frame->intersects(findings.composeRegion)) {
        return;
    }
    // A matched identifier stops the descent at that element. The chat list and the message list
    // are cut off without being recorded.
    if (auto id = tree.identifier(element)) {
        if (*id == identifier::kComposer) {
            findings.editor = element;
            return;
        }
        if (*id == identifier::kSendButton) {
            findings.send = element;
            return;
        }
        if (*id == identifier::kVoiceMessageButton) {
            findings.microphone = element;
            return;
        }
        if (*id == identifier::kHeader) {
            findings.header = element;
            return;
        }
        if (*id == identifier::kChatList || *id == identifier::kMessages)
            return;
    }
    if (isContainer(tree.role(element)))
        return;
    // A child list that cannot be read counts as no children.
    for (const auto& child : tree.children(element).value_or(std::vector<AccessibleElement>{})) {
        walk(child, depth + 1, findings);
    }
}

std::vector<std::string> WhatsAppAccess::headerLabels(const AccessibleElement& header) {
    auto& tree = desktop_.tree;
    struct Text {
        double top;
        std::string text;
    };
    std::vector<Text> texts;
    int visited = 0;
    // collect is a std::function rather than a plain lambda so that it can call itself. visited is
    // shared across the whole header walk.
    const std::function<void(const AccessibleElement&, int)> collect = [&](const AccessibleElement& element,
                                                                           int depth) {
        if (depth > kHeaderMaxDepth || visited > kHeaderMaxCount)
            return;
        ++visited;
        const auto role = tree.role(element);
        if (role == AccessibleRole::staticText) {
            // The value is preferred to the title: only the first non-blank one of the two is
            // taken for each static text.
            for (const auto& candidate : {tree.value(element), tree.title(element)}) {
                if (candidate && !common::isBlank(*candidate)) {
                    const auto frame = tree.frame(element);
                    // A text without a frame sorts after every text that has a position.
                    texts.push_back({frame ? frame->y : std::numeric_limits<double>::max(), *candidate});
                    break;
                }
            }
        }
        if (isContainer(role))
            return;
        for (const auto& child : tree.children(element).value_or(std::vector<AccessibleElement>{})) {
            collect(child, depth + 1);
        }
    };
    collect(header, 0);
    // The sort is stable, so texts with the same top keep the walk's order.
    std::stable_sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.top < b.top; });

    std::vector<std::string> candidates;
    // The header's own title, description and value come first, in that order. They may be blank;
    // blanks drop out in the trim below.
    for (const auto& own : {tree.title(header), tree.description(header), tree.value(header)}) {
        if (own)
            candidates.push_back(*own);
    }
    for (auto& text : texts)
        candidates.push_back(std::move(text.text));
    std::vector<std::string> labels;
    // The set keeps only the first occurrence of a label. For example, a title "Family" and a
    // static text " Family " give one label.
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        auto label = std::string(common::trimmedWhiteSpace(candidate));
        if (!label.empty() && seen.insert(label).second)
            labels.push_back(std::move(label));
    }
    return labels;
}

std::optional<std::string> WhatsAppAccess::headerLabel(const AccessibleElement& header) {
    auto labels = headerLabels(header);
    if (labels.empty())
        return std::nullopt;
    return labels.front();
}

std::optional<std::string> WhatsAppAccess::chatKey(const AccessibleElement& header) {
    auto label = headerLabel(header);
    if (!label || label->empty())
        return std::nullopt;
    return chatKeyOf(*label);
}

// The composer counts as focused only when the focused element is this snapshot's editor and still
// carries the composer identifier. An unreadable application or focus answers false.
bool WhatsAppAccess::composerHasFocus(const WhatsAppContext& context) {
    auto& tree = desktop_.tree;
    const auto application = tree.application(context.pid, limits_.focusTimeout);
    if (!application)
        return false;
    const auto focused = tree.focusedElement(*application);
    return focused && *focused == context.editor && tree.identifier(*focused) == identifier::kComposer;
}

// Errs towards composing: marked text in the editor, or a window list that cannot be read, both
// answer true.
bool WhatsAppAccess::inputMethodIsComposing(const WhatsAppContext& context) {
    if (auto marked = desktop_.tree.markedTextLength(context.editor); marked && *marked > 0)
        return true;
    const auto windows = desktop_.windows.onScreenWindows();
    if (!windows)
        return true;
    // Whether a window's process is an input method is asked only of the windows large enough to matter:
    // the same answer as collecting every input-method process first, without reading all of /proc on the
    // Return key's path.
    const auto isInputMethod = [this](pid_t pid) {
        // A non-positive pid is never looked up, and an empty executable name matches none of the
        // parts.
        return pid > 0 && containsAny(lowered(desktop_.executableName(pid)),
                                      {"inputmethod", "sogou", "baidu.input", "fcitx", "ibus"});
    };
    for (const auto& window : *windows) {
        // Fully transparent windows are skipped; a window with unknown alpha is still considered.
        if (window.alpha && !(*window.alpha > 0))
            continue;
        // Windows narrower than 40 or lower than 24 are ignored.
        if (window.bounds.width < 40 || window.bounds.height < 24)
            continue;
        // The owner's name is tested first, so the executable name is read only when that test
        // fails.
        if (containsAny(lowered(window.ownerName), {"scim", "pinyin", "sogou", "搜狗", "拼音"}) ||
            isInputMethod(window.pid)) {
            return true;
        }
    }
    return false;
}

bool WhatsAppAccess::emptyComposer(const WhatsAppContext& context) {
    // Empty means the microphone is shown without a send button and the draft is blank; an
    // unreadable draft counts as blank.
    if (!context.microphone || context.send)
        return false;
    return common::isBlank(desktop_.tree.value(context.editor).value_or(""));
}

// Unlike emptyComposer, an unreadable draft here is a failure, not an empty text.
Expected<std::string, OverlayFailure> WhatsAppAccess::text(const WhatsAppContext& context) {
    auto draft = desktop_.tree.value(context.editor);
    if (!draft)
        return Unexpected(failure(kUnreadableDraft));
    return std::move(*draft);
}

Expected<void, OverlayFailure> WhatsAppAccess::replace(const std::string& draft,
                                                       const WhatsAppContext& context) {
    if (!desktop_.tree.setValue(context.editor, draft))
        return Unexpected(failure(kReplaceRefused));
    return {};
}

// Without expectedText, the snapshot's own send button is pressed as it is. With it, a fresh
// context must show the same conversation and exactly that draft, and its send button is the one
// pressed.
Expected<void, OverlayFailure> WhatsAppAccess::pressSend(const WhatsAppContext& context,
                                                         const std::optional<std::string>& expectedText) {
    std::optional<AccessibleElement> send = context.send;
    if (expectedText) {
        const auto fresh = this->context();
        if (!fresh || !fresh->sameConversation(context))
            return Unexpected(failure(kConversationChanged));
        auto draft = text(*fresh);
        if (!draft)
            return Unexpected(draft.error());
        if (draft.value() != *expectedText)
            return Unexpected(failure(kConversationChanged));
        send = fresh->send;
    }
    auto& tree = desktop_.tree;
    // An enabled state that cannot be read does not stop the press; only a button known to be
    // disabled, or a refused press, fails.
    if (!send || tree.enabled(*send) == false || !tree.press(*send))
        return Unexpected(failure(kSendUnavailable));
    return {};
}

}  // namespace vexilo::whatsapp
