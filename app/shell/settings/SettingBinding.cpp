/*
 * Both bindings read the controller's settings map afresh on every value() call and keep no copy,
 * so they always reflect the latest stored state. Every set() passes the value straight to the
 * controller's set.
 */
#include "app/shell/settings/SettingBinding.h"

#include "app/session/NativeAppController.h"

namespace vexilo::shell {

TextSetting::TextSetting(session::NativeAppController& controller, std::string key, QString fallback)
    : controller_(controller), key_(std::move(key)), fallback_(std::move(fallback)) {}

QString TextSetting::value() const {
    const auto& settings = controller_.settings();
    const auto found = settings.find(key_);
    // A key that is present but holds a number or a Bool also yields the fallback.
    return found != settings.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                         : fallback_;
}

void TextSetting::set(const QString& value) const {
    controller_.set(key_, value.toStdString());
}

BoolSetting::BoolSetting(session::NativeAppController& controller, std::string key)
    : controller_(controller), key_(std::move(key)) {}

bool BoolSetting::value() const {
    const auto& settings = controller_.settings();
    const auto found = settings.find(key_);
    // An absent key gives true, a stored text "no" gives true, and only a stored false gives
    // false.
    return found == settings.end() || !found->is_boolean() || found->get<bool>();
}

void BoolSetting::set(bool value) const {
    controller_.set(key_, value);
}

}  // namespace vexilo::shell
