/// \file
/// One labelled quota bar of the account panel: the title, a bar that turns orange from 90 % on, and the
/// figures "used / limit unit" (seconds written as minutes for time quotas).
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;

namespace vexilo::accountui {

class AccountQuotaProgress final : public QWidget {
    Q_OBJECT

  public:
    /// The bar's value range: the fraction in thousandths.
    static constexpr int kSteps = 1000;

    AccountQuotaProgress(QString title, std::int64_t used, std::int64_t limit, QString unit, bool isTime,
                         QWidget* parent = nullptr);

    /// used / limit in 0...1; without a limit, full when anything is used.
    static double fraction(std::int64_t used, std::int64_t limit);
    /// Whether the bar warns: at least 90 % used, or anything used without a limit.
    static bool warns(std::int64_t used, std::int64_t limit);
    /// One figure: a grouped whole number, or seconds as minutes for a time quota.
    QString amount(std::int64_t value) const;
    /// Shows other figures of the same quota.
    void setFigures(std::int64_t used, std::int64_t limit);

    QColor tint() const { return tint_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* figures() const { return figures_; }

  private:
    QString unit_;
    bool isTime_;
    QColor tint_;
    QProgressBar* bar_;
    QLabel* figures_;
};

}  // namespace vexilo::accountui
