/// \file
/// The status banner of the password-reset dialog: a busy row while a request runs, else the last outcome
/// (icon, title and selectable body) on red or green, else nothing.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <string>

class QLabel;

namespace vexilo::accountui {

class PasswordResetBanner final : public QWidget {
    Q_OBJECT

  public:
    explicit PasswordResetBanner(QWidget* parent = nullptr);

    /// The busy row; hides the outcome.
    void showBusy();
    /// The outcome of a request, red when `failed`; an empty body shows nothing.
    void showOutcome(bool failed, const QString& title, const QString& body);

    bool busyShown() const { return busy_; }
    /// The banner's colour: the accent while busy, else red or green.
    QColor tint() const { return tint_; }
    /// The symbol of the outcome's icon.
    const std::string& symbol() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* busyRow_;
    QWidget* outcomeRow_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* body_;
    bool busy_ = false;
    QColor tint_;
    std::string symbol_;
};

}  // namespace vexilo::accountui
