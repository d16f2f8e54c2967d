/*
 * Implements the accessibility tree over libatspi, running each query as one job on the
 * AtspiWorker thread and handing the result back to the caller. setUp is given to the worker when
 * the tree is built; until atspi_init succeeds there, ready_ stays false and every job answers
 * absent. Each libatspi object handed out is wrapped in an AccessibleElement whose shared handle
 * drops its reference on the worker thread. Applications found by process id are kept in
 * applications_ with a reference of their own, released when a child count through them fails or
 * when the tree is destroyed. Reads answer absent on any GError; press, setValue and setFocus turn
 * absent into false.
 */
#include "platform/desktop/AtspiAccessibilityTree.h"

#include <atspi/atspi.h>

#include <cstring>

namespace vexilo::platform::desktop {

namespace {

/// Frees a GError and reports whether there was one.
bool failed(GError*& error) {
    if (error == nullptr)
        return false;
    // g_clear_error frees the error and resets the pointer to null, so the same variable can go
    // straight into the next libatspi call; loops that test failed(error) on each round depend on
    // this reset.
    g_clear_error(&error);
    return true;
}

// Owns text on every path: it is freed whether or not an error came with it. A null text with no
// error also reads as absent, while an empty string reads as a present empty string.
std::optional<std::string> takeString(gchar* text, GError*& error) {
    if (failed(error) || text == nullptr) {
        g_free(text);
        return std::nullopt;
    }
    std::string result(text);
    g_free(text);
    return result;
}

// Reads the AtspiObject fields behind the accessible directly: the bus name and the object path,
// joined by '|'. A missing bus name or path contributes an empty part, so two elements that lack
// both get the same identity "|" and compare equal.
std::string identityOf(AtspiAccessible* accessible) {
    const auto* object = reinterpret_cast<AtspiObject*>(accessible);
    std::string identity =
        object->app != nullptr && object->app->bus_name != nullptr ? object->app->bus_name : "";
    identity += '|';
    if (object->path != nullptr)
        identity += object->path;
    return identity;
}

// Only ATSPI_ROLE_INVALID reads as absent; every role not listed here becomes other. The three
// window roles must stay in step with isWindowRole, which childrenOf uses to pick out windows.
std::optional<AccessibleRole> roleOf(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_INVALID:
            return std::nullopt;
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return AccessibleRole::window;
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return AccessibleRole::button;
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
            return AccessibleRole::text;
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
            return AccessibleRole::staticText;
        case ATSPI_ROLE_HEADING:
            return AccessibleRole::heading;
        case ATSPI_ROLE_SCROLL_PANE:
            return AccessibleRole::scrollArea;
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX:
            return AccessibleRole::list;
        case ATSPI_ROLE_TABLE:
            return AccessibleRole::table;
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_TREE_TABLE:
            return AccessibleRole::outline;
        default:
            return AccessibleRole::other;
    }
}

/// Whether the element holds `state`; absent when its states cannot be read or it is gone.
std::optional<bool> hasState(AtspiAccessible* accessible, AtspiStateType state) {
    // The state set is always unreffed once read. A defunct element leaves result empty, so a
    // vanished window reads as absent rather than as a window that is not minimised.
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (states == nullptr)
        return std::nullopt;
    std::optional<bool> result;
    if (!atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT))
        result = atspi_state_set_contains(states, state) != 0;
    g_object_unref(states);
    return result;
}

bool isWindowRole(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
}

}  // namespace

// setUp is handed to the worker so that libatspi is initialised on the worker thread, whose main
// context every later job uses.
AtspiAccessibilityTree::AtspiAccessibilityTree()
    : worker_(std::make_unique<AtspiWorker>([this] { setUp(); })) {}

// Cached application references are released by a job on the worker thread, where the map and
// libatspi's tables live. That job has to be posted before worker_ is reset, because afterwards
// there is no worker to run it.
AtspiAccessibilityTree::~AtspiAccessibilityTree() {
    worker_->post([this] {
        for (auto& [pid, application] : applications_)
            g_object_unref(application);
        applications_.clear();
    });
    worker_.reset();
}

// Removes every cache entry that holds this pointer and drops the cache's reference to it; the
// caller's element keeps its own reference through its handle. If parent is not a cached
// application, nothing is removed.
void AtspiAccessibilityTree::forgetApplication(AtspiAccessible* application) {
    std::erase_if(applications_, [application](const auto& entry) {
        if (entry.second != application)
            return false;
        g_object_unref(entry.second);
        return true;
    });
}

// atspi_init returns 0 on a first initialisation and 1 when libatspi is already initialised; any
// other status leaves ready_ false for good. Setting the main context makes libatspi dispatch on
// the worker thread's context.
void AtspiAccessibilityTree::setUp() {
    const int status = atspi_init();
    if (status != 0 && status != 1)
        return;
    atspi_set_main_context(g_main_context_get_thread_default());
    ready_ = true;
}

// Takes over the one reference the caller passes in, whether fresh from libatspi or added with
// g_object_ref. The deleter keeps a raw pointer to the worker, so every element must be dropped
// before the tree's worker is reset.
AccessibleElement AtspiAccessibilityTree::wrap(AtspiAccessible* accessible,
                                               std::chrono::milliseconds timeout) {
    // The reference is given up on the worker thread, where libatspi's tables live.
    AtspiWorker* worker = worker_.get();
    std::shared_ptr<const void> handle(accessible, [worker](const void* object) {
        auto* owned = static_cast<AtspiAccessible*>(const_cast<void*>(object));
        // On the worker thread the last holder unrefs at once; this is also the path taken when a
        // job discards elements it has already wrapped.
        if (worker->isCurrent()) {
            g_object_unref(owned);
        } else {
            worker->post([owned] { g_object_unref(owned); });
        }
    });
    return {identityOf(accessible), std::move(handle), timeout};
}

// A null handle answers absent without posting a job. The element is copied into the job, so its
// handle, and with it the reference, stays alive until the job ends, even if the caller gives up
// at the time-out and drops its own copy.
template <class T>
std::optional<T> AtspiAccessibilityTree::onElement(const AccessibleElement& element,
                                                   std::function<std::optional<T>(AtspiAccessible*)> work) {
    const auto* accessible = element.handle<AtspiAccessible>();
    if (accessible == nullptr)
        return std::nullopt;
    AccessibleElement held = element;
    return worker_->call<T>(element.timeout(), [this, held, work = std::move(work)]() -> std::optional<T> {
        // ready_ is read inside the job because only the worker thread touches it.
        if (!ready_)
            return std::nullopt;
        return work(const_cast<AtspiAccessible*>(held.handle<AtspiAccessible>()));
    });
}

// The cache lookup and the desktop search both run in one worker job, bounded by messagingTimeout.
std::optional<AccessibleElement> AtspiAccessibilityTree::application(
    pid_t pid, std::chrono::milliseconds messagingTimeout) {
    return worker_->call<AccessibleElement>(
        messagingTimeout, [this, pid, messagingTimeout]() -> std::optional<AccessibleElement> {
            if (!ready_)
                return std::nullopt;
            // Remembered after the first search: finding it asks every application of the desktop for its
            // process, too slow for the Return key's path.
            if (const auto known = applications_.find(pid); known != applications_.end()) {
                // The cache keeps its own reference, and the new element gets an extra one, so
                // forgetting the application leaves elements already handed out usable.
                return wrap(static_cast<AtspiAccessible*>(g_object_ref(known->second)), messagingTimeout);
            }
            AtspiAccessible* desktop = atspi_get_desktop(0);
            if (desktop == nullptr)
                return std::nullopt;
            GError* error = nullptr;
            const gint count = atspi_accessible_get_child_count(desktop, &error);
            std::optional<AccessibleElement> found;
            // The failed(error) in the loop condition only ever catches an error from the child
            // count, because the checks inside the loop clear every later error. The search stops
            // at the first match: with three applications and the match at index 1, index 2 is
            // never asked.
            for (gint index = 0; !failed(error) && index < count && !found; ++index) {
                AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, index, &error);
                if (failed(error) || application == nullptr)
                    continue;
                const guint processId = atspi_accessible_get_process_id(application, &error);
                if (!failed(error) && static_cast<pid_t>(processId) == pid) {
                    // libatspi's cache stays on: it follows the application's change events, and with it off
                    // the handler of a state-change event calls back into D-Bus during dispatch and deadlocks
                    // libdbus.
                    applications_[pid] = static_cast<AtspiAccessible*>(g_object_ref(application));
                    found = wrap(application, messagingTimeout);
                } else {
                    g_object_unref(application);
                }
            }
            g_object_unref(desktop);
            return found;
        });
}

// An individual child that cannot be fetched, or whose role cannot be read when filtering for
// windows, is skipped, and the rest are still returned. This differs from the ranged children
// below, where one failed child fails the whole call.
std::optional<std::vector<AccessibleElement>> AtspiAccessibilityTree::childrenOf(
    const AccessibleElement& element, bool windowsOnly) {
    const auto timeout = element.timeout();
    return onElement<std::vector<AccessibleElement>>(
        element,
        [this, timeout,
         windowsOnly](AtspiAccessible* parent) -> std::optional<std::vector<AccessibleElement>> {
            GError* error = nullptr;
            const gint count = atspi_accessible_get_child_count(parent, &error);
            if (failed(error)) {
                // If the parent is a cached application, it is dropped here so that the next
                // application() call searches the desktop again.
                forgetApplication(parent);
                return std::nullopt;
            }
            std::vector<AccessibleElement> children;
            for (gint index = 0; index < count; ++index) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(parent, index, &error);
                if (failed(error) || child == nullptr)
                    continue;
                if (windowsOnly) {
                    const AtspiRole role = atspi_accessible_get_role(child, &error);
                    if (failed(error) || !isWindowRole(role)) {
                        g_object_unref(child);
                        continue;
                    }
                }
                children.push_back(wrap(child, timeout));
            }
            return children;
        });
}

std::optional<std::vector<AccessibleElement>> AtspiAccessibilityTree::windows(
    const AccessibleElement& application) {
    return childrenOf(application, true);
}

std::optional<std::vector<AccessibleElement>> AtspiAccessibilityTree::children(
    const AccessibleElement& element) {
    return childrenOf(element, false);
}

std::optional<std::size_t> AtspiAccessibilityTree::childCount(const AccessibleElement& element) {
    return onElement<std::size_t>(element, [](AtspiAccessible* accessible) -> std::optional<std::size_t> {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(accessible, &error);
        // A negative count also reads as absent, so the cast to size_t never sees a negative
        // value.
        if (failed(error) || count < 0)
            return std::nullopt;
        return static_cast<std::size_t>(count);
    });
}

std::optional<std::vector<AccessibleElement>> AtspiAccessibilityTree::children(
    const AccessibleElement& element, std::size_t first, std::size_t count) {
    const auto timeout = element.timeout();
    return onElement<std::vector<AccessibleElement>>(
        element,
        [this, timeout, first,
         count](AtspiAccessible* parent) -> std::optional<std::vector<AccessibleElement>> {
            GError* error = nullptr;
            const gint total = atspi_accessible_get_child_count(parent, &error);
            if (failed(error) || total < 0)
                return std::nullopt;
            std::vector<AccessibleElement> children;
            // A first index beyond the total gives an empty vector, not absent. For example, with
            // total 5, first 3 and count 10, indexes 3 and 4 are fetched and two elements are
            // returned.
            for (std::size_t index = first;
                 index < static_cast<std::size_t>(total) && children.size() < count; ++index) {
                AtspiAccessible* child =
                    atspi_accessible_get_child_at_index(parent, static_cast<gint>(index), &error);
                // A copy that fails part way fails as a whole, as one call for the range would.
                if (failed(error) || child == nullptr)
                    return std::nullopt;
                children.push_back(wrap(child, timeout));
            }
            return children;
        });
}

// AT-SPI has no list of the rows a table shows; the reader falls back to the table's children.
std::optional<std::vector<AccessibleElement>> AtspiAccessibilityTree::visibleRows(const AccessibleElement&) {
    return std::nullopt;
}

std::optional<AccessibleRole> AtspiAccessibilityTree::role(const AccessibleElement& element) {
    return onElement<AccessibleRole>(element,
                                     [](AtspiAccessible* accessible) -> std::optional<AccessibleRole> {
                                         GError* error = nullptr;
                                         const AtspiRole role = atspi_accessible_get_role(accessible, &error);
                                         if (failed(error))
                                             return std::nullopt;
                                         return roleOf(role);
                                     });
}

std::optional<std::string> AtspiAccessibilityTree::identifier(const AccessibleElement& element) {
    return onElement<std::string>(element, [](AtspiAccessible* accessible) {
        GError* error = nullptr;
        gchar* text = atspi_accessible_get_accessible_id(accessible, &error);
        return takeString(text, error);
    });
}

std::optional<std::string> AtspiAccessibilityTree::title(const AccessibleElement& element) {
    return onElement<std::string>(element, [](AtspiAccessible* accessible) {
        GError* error = nullptr;
        gchar* text = atspi_accessible_get_name(accessible, &error);
        return takeString(text, error);
    });
}

std::optional<std::string> AtspiAccessibilityTree::description(const AccessibleElement& element) {
    return onElement<std::string>(element, [](AtspiAccessible* accessible) {
        GError* error = nullptr;
        gchar* text = atspi_accessible_get_description(accessible, &error);
        return takeString(text, error);
    });
}

std::optional<std::string> AtspiAccessibilityTree::value(const AccessibleElement& element) {
    return onElement<std::string>(element, [](AtspiAccessible* accessible) -> std::optional<std::string> {
        // Only elements with the Text interface have a value; others read as absent, not as empty.
        AtspiText* text = atspi_accessible_get_text_iface(accessible);
        if (text == nullptr)
            return std::nullopt;
        GError* error = nullptr;
        // End offset -1 asks for the whole text from offset 0. The interface is unreffed before
        // takeString, which frees the contents on every path.
        gchar* contents = atspi_text_get_text(text, 0, -1, &error);
        g_object_unref(text);
        return takeString(contents, error);
    });
}

std::optional<ScreenRect> AtspiAccessibilityTree::frame(const AccessibleElement& element) {
    return onElement<ScreenRect>(element, [](AtspiAccessible* accessible) -> std::optional<ScreenRect> {
        AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
        if (component == nullptr)
            return std::nullopt;
        GError* error = nullptr;
        // Extents are asked for in screen coordinates. The integer fields are converted to double,
        // and extents are freed on every path.
        AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        if (failed(error) || extents == nullptr) {
            g_free(extents);
            return std::nullopt;
        }
        ScreenRect rect{static_cast<double>(extents->x), static_cast<double>(extents->y),
                        static_cast<double>(extents->width), static_cast<double>(extents->height)};
        g_free(extents);
        return rect;
    });
}

std::optional<bool> AtspiAccessibilityTree::minimised(const AccessibleElement& window) {
    return onElement<bool>(
        window, [](AtspiAccessible* accessible) { return hasState(accessible, ATSPI_STATE_ICONIFIED); });
}

std::optional<bool> AtspiAccessibilityTree::enabled(const AccessibleElement& element) {
    return onElement<bool>(
        element, [](AtspiAccessible* accessible) { return hasState(accessible, ATSPI_STATE_ENABLED); });
}

std::optional<std::int64_t> AtspiAccessibilityTree::markedTextLength(const AccessibleElement&) {
    // AT-SPI does not expose an input method's pre-edit text.
    return std::nullopt;
}

std::optional<AccessibleElement> AtspiAccessibilityTree::focusedElement(
    const AccessibleElement& application) {
    // One search in the application's own process for the element that holds the focus. (Focus events would
    // spare even that call, but an event listener on this thread's main context stalled every later call.)
    const auto timeout = application.timeout();
    return onElement<AccessibleElement>(
        application, [this, timeout](AtspiAccessible* app) -> std::optional<AccessibleElement> {
            // A failure here is no reason to forget the application: looking it up again costs a stopped
            // application's time-out once more on the Return key's path.
            AtspiCollection* collection = atspi_accessible_get_collection_iface(app);
            if (collection == nullptr)
                return std::nullopt;
            // The match rule accepts elements whose state set includes FOCUSED and ignores
            // attributes, roles and interfaces. get_matches searches descendants (traverse TRUE)
            // and asks for at most 1 match.
            AtspiStateSet* focused = atspi_state_set_new(nullptr);
            atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
            AtspiMatchRule* rule = atspi_match_rule_new(
                focused, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
                ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
            GError* error = nullptr;
            GArray* matches = atspi_collection_get_matches(
                collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
            g_object_unref(rule);
            g_object_unref(focused);
            g_object_unref(collection);
            std::optional<AccessibleElement> found;
            // The error is only cleared: a failed search reads as no match and so as absent.
            failed(error);
            if (matches != nullptr) {
                // Each array entry is an owned reference. The first is wrapped; any further
                // entries are unreffed, in case more than one comes back.
                for (guint index = 0; index < matches->len; ++index) {
                    auto* match = g_array_index(matches, AtspiAccessible*, index);
                    if (!found) {
                        found = wrap(match, timeout);
                    } else {
                        g_object_unref(match);
                    }
                }
            }
            // Passing TRUE frees the array's element storage along with the array.
            if (matches != nullptr)
                g_array_free(matches, TRUE);
            return found;
        });
}

bool AtspiAccessibilityTree::press(const AccessibleElement& element) {
    return onElement<bool>(element,
                           [](AtspiAccessible* accessible) -> std::optional<bool> {
                               AtspiAction* action = atspi_accessible_get_action_iface(accessible);
                               if (action == nullptr)
                                   return std::nullopt;
                               GError* error = nullptr;
                               const gint count = atspi_action_get_n_actions(action, &error);
                               // The first action named press or click, compared
                               // case-insensitively, is chosen; otherwise the action at index 0 is
                               // used. For example, actions {activate, Click} choose 1, and
                               // {activate} chooses 0.
                               gint chosen = 0;
                               for (gint index = 0; !failed(error) && index < count; ++index) {
                                   gchar* name = atspi_action_get_action_name(action, index, &error);
                                   if (name != nullptr && (g_ascii_strcasecmp(name, "press") == 0 ||
                                                           g_ascii_strcasecmp(name, "click") == 0)) {
                                       chosen = index;
                                       g_free(name);
                                       break;
                                   }
                                   g_free(name);
                               }
                               // With no actions, or a count that failed (count -1), the result is
                               // false and nothing is performed.
                               const bool done = count > 0 &&
                                                 atspi_action_do_action(action, chosen, &error) &&
                                                 !failed(error);
                               // When do_action returns false, the short-circuit skips the failed
                               // call above, so any error it set is cleared here.
                               failed(error);
                               g_object_unref(action);
                               return done;
                           })
        .value_or(false);
}

// The check runs before any job is posted, so refused text never reaches the worker or the
// application. The lambda carries its own copy of text into the job.
bool AtspiAccessibilityTree::setValue(const AccessibleElement& element, const std::string& text) {
    // libdbus aborts the process on a string that is not UTF-8 or holds a NUL; such a text is refused here.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    return onElement<bool>(
               element,
               [text](AtspiAccessible* accessible) -> std::optional<bool> {
                   AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible);
                   if (editable == nullptr)
                       return std::nullopt;
                   GError* error = nullptr;
                   const bool done = atspi_editable_text_set_text_contents(editable, text.c_str(), &error) &&
                                     !failed(error);
                   // Clears an error left when set_text_contents returned false, because the
                   // short-circuit then skipped the failed call.
                   failed(error);
                   g_object_unref(editable);
                   return done;
               })
        .value_or(false);
}

// Focus is requested through the Component interface. Elements without it answer absent inside the
// job, which turns into false here.
bool AtspiAccessibilityTree::setFocus(const AccessibleElement& element) {
    return onElement<bool>(element,
                           [](AtspiAccessible* accessible) -> std::optional<bool> {
                               AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
                               if (component == nullptr)
                                   return std::nullopt;
                               GError* error = nullptr;
                               const bool done =
                                   atspi_component_grab_focus(component, &error) && !failed(error);
                               // Clears an error left when grab_focus returned false, since the
                               // short-circuit skipped the earlier failed call.
                               failed(error);
                               g_object_unref(component);
                               return done;
                           })
        .value_or(false);
}

}  // namespace vexilo::platform::desktop
