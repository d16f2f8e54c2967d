/// \file
/// One key of the session controller's settings as a page reads and writes it: the stored value when it has
/// the right type, the fallback otherwise; every write goes to the controller at once.
#pragma once

#include <QString>
#include <string>

namespace vexilo::session {
class NativeAppController;
}

namespace vexilo::shell {

class TextSetting {
  public:
    TextSetting(session::NativeAppController& controller, std::string key, QString fallback);

    /// The stored text, or the fallback for an absent key or a value that is not text.
    QString value() const;
    void set(const QString& value) const;

  private:
    session::NativeAppController& controller_;
    std::string key_;
    QString fallback_;
};

class BoolSetting {
  public:
    BoolSetting(session::NativeAppController& controller, std::string key);

    /// The stored Bool, or true for an absent key or a value of another type.
    bool value() const;
    void set(bool value) const;

  private:
    session::NativeAppController& controller_;
    std::string key_;
};

}  // namespace vexilo::shell
