/// \file
/// The card every settings page shows its content in: a rounded, outlined box as wide as the page, its
/// content at most 520 wide and centred.
#pragma once

#include <QFrame>

namespace vexilo::shell {

class ControlSection final : public QFrame {
    Q_OBJECT

  public:
    /// Holds `content` (taken over); without content it is the empty card.
    explicit ControlSection(QWidget* content = nullptr, QWidget* parent = nullptr);
};

}  // namespace vexilo::shell
