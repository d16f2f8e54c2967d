/// \file
/// The one owner of "conversationWindowPinned" in the "app.vexilo.macos" store: both the conversation and the
/// settings window follow it.
#pragma once

#include <QObject>

#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::shell {

class ConversationWindowPinning final : public QObject {
    Q_OBJECT

  public:
    explicit ConversationWindowPinning(platform::PreferencesStore store, QObject* parent = nullptr);

    /// The stored JSON boolean; anything else reads false.
    bool pinned() const;
    /// Stores the value and tells the windows.
    void setPinned(bool pinned);

  signals:
    void pinnedChanged(bool pinned);

  private:
    platform::PreferencesStore store_;
};

}  // namespace vexilo::shell
