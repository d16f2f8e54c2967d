/// \file
/// The texts of the updater's failures.
#include "app/shell/update/UpdateError.h"

namespace vexilo::shell {

// Builds the only kind that carries a message; errorDescription appends it after the installer
// prefix.
UpdateError UpdateError::installer(QString message) {
    UpdateError error(Kind::installer);
    error.message_ = std::move(message);
    return error;
}

QString UpdateError::errorDescription() const {
    switch (kind_) {
        case Kind::installer:
            return QStringLiteral("更新未完成：") + message_;
        case Kind::invalidSignature:
            return QStringLiteral("更新发布签名无效，已停止更新。");
        case Kind::invalidPackage:
            return QStringLiteral("更新包校验失败，请重试。");
        case Kind::unavailable:
            return QStringLiteral("暂时无法检查更新，请稍后重试。");
    }
    // Reached only when kind_ holds no listed enumerator, which gives an empty text.
    return {};
}

UpdateFailure UpdateFailure::described(QString text) {
    return UpdateFailure(Described{std::move(text)});
}

// A described failure, so updateError() gives nullptr for it and its text is shown as it stands.
UpdateFailure UpdateFailure::decoding() {
    return described(QStringLiteral("未能读取数据，因为它的格式不正确。"));
}

// With two alternatives, a reason that is not an UpdateError is the Described one that std::get
// reads.
QString UpdateFailure::errorDescription() const {
    if (const auto* error = updateError()) {
        return error->errorDescription();
    }
    return std::get<Described>(reason_).text;
}

}  // namespace vexilo::shell
