#include "platform/clipboard/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace vexilo::platform::clipboard {

namespace {

/// What the X selection protocol answers about an item rather than its data; Qt lists TARGETS among the
/// formats of another application's item.
bool selectionProtocolTarget(const QString& type) {
    return type == QLatin1String("TARGETS") || type == QLatin1String("MULTIPLE") ||
           type == QLatin1String("TIMESTAMP") || type == QLatin1String("SAVE_TARGETS");
}

}  // namespace

std::string fileUrl(const std::string& path) {
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/").toStdString();
}

QtClipboard::QtClipboard() : clipboard_(QGuiApplication::clipboard()) {
    connect(clipboard_, &QClipboard::dataChanged, this, [this] { ++changes_; });
}

QtClipboard& QtClipboard::shared() {
    static auto* clipboard = new QtClipboard();
    return *clipboard;
}

ClipboardContents QtClipboard::save() {
    ClipboardContents contents;
    const QMimeData* mime = clipboard_->mimeData(QClipboard::Clipboard);
    if (mime == nullptr)
        return contents;
    for (const QString& type : mime->formats()) {
        if (selectionProtocolTarget(type))
            continue;
        const QByteArray data = mime->data(type);
        if (!data.isEmpty())
            contents.push_back({type.toStdString(), data.toStdString()});
    }
    return contents;
}

bool QtClipboard::writeFileUrl(const std::string& path) {
    auto* mime = new QMimeData();
    mime->setUrls({QUrl::fromEncoded(QByteArray::fromStdString(fileUrl(path)), QUrl::StrictMode)});
    // Qt announces a write of ours before setMimeData returns, so it is counted here already.
    clipboard_->setMimeData(mime, QClipboard::Clipboard);
    return clipboard_->ownsClipboard();
}

void QtClipboard::restore(const ClipboardContents& contents) {
    clipboard_->clear(QClipboard::Clipboard);
    if (contents.empty())
        return;
    auto* mime = new QMimeData();
    for (const auto& format : contents) {
        mime->setData(QString::fromStdString(format.type), QByteArray::fromStdString(format.data));
    }
    clipboard_->setMimeData(mime, QClipboard::Clipboard);
}

}  // namespace vexilo::platform::clipboard
