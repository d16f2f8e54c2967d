#include "platform/desktop/SessionAccessibilityTrust.h"

#include <gio/gio.h>

namespace vexilo::platform::desktop {

namespace {

constexpr gint kCallTimeoutMs = 500;
constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";

GDBusConnection* sessionBus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    return bus;
}

GVariant* call(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
               const GVariantType* reply) {
    GError* error = nullptr;
    GVariant* result =
        g_dbus_connection_call_sync(bus, kLauncher, kLauncherPath, interface, method, parameters, reply,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return result;
}

}  // namespace

SessionAccessibilityTrust::~SessionAccessibilityTrust() {
    if (checkedBus_ != nullptr)
        g_object_unref(checkedBus_);
}

bool SessionAccessibilityTrust::accessibilityBusAnswers(GDBusConnection* session) {
    GVariant* reply = call(session, "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
    if (reply == nullptr)
        return false;
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    const std::string current = address != nullptr ? address : "";
    g_variant_unref(reply);
    if (current.empty())
        return false;

    std::lock_guard guard(lock_);
    if (current == checkedAddress_ && checkedBus_ != nullptr && !g_dbus_connection_is_closed(checkedBus_))
        return true;
    if (checkedBus_ != nullptr)
        g_object_unref(checkedBus_);
    GError* error = nullptr;
    checkedBus_ = g_dbus_connection_new_for_address_sync(
        current.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    checkedAddress_ = checkedBus_ != nullptr ? current : std::string();
    return checkedBus_ != nullptr;
}

bool SessionAccessibilityTrust::isTrusted() {
    GDBusConnection* session = sessionBus();
    if (session == nullptr)
        return false;
    bool enabled = false;
    if (GVariant* reply =
            call(session, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"))) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        enabled = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                  g_variant_get_boolean(value);
        if (value != nullptr)
            g_variant_unref(value);
        g_variant_unref(reply);
    }
    const bool trusted = enabled && accessibilityBusAnswers(session);
    g_object_unref(session);
    return trusted;
}

bool SessionAccessibilityTrust::enable() {
    GDBusConnection* session = sessionBus();
    if (session == nullptr)
        return false;
    GVariant* reply =
        call(session, "org.freedesktop.DBus.Properties", "Set",
             g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr);
    g_object_unref(session);
    if (reply == nullptr)
        return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace vexilo::platform::desktop
