/// \file
/// The desktop's clipboard through QClipboard (the X11 CLIPBOARD selection under xcb). Changes are counted
/// from QClipboard's change signal for the clipboard mode.
#pragma once

#include <QObject>

#include "platform/clipboard/Clipboard.h"

class QClipboard;

namespace vexilo::platform::clipboard {

class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT
  public:
    /// Over the application's clipboard; needs a QGuiApplication.
    QtClipboard();
    /// The process's one instance, made on first use on the main thread.
    static QtClipboard& shared();

    ClipboardContents save() override;
    bool writeFileUrl(const std::string& path) override;
    std::uint64_t changeCount() override { return changes_; }
    void restore(const ClipboardContents& contents) override;

  private:
    QClipboard* clipboard_;
    std::uint64_t changes_ = 0;
};

/// The file URL of an absolute path, every byte of it kept (spaces, quotes, any UTF-8, even invalid bytes).
std::string fileUrl(const std::string& path);

}  // namespace vexilo::platform::clipboard
