/*
 * A scroll area holds the page's cards and reports the natural height of their stack. An event
 * filter on the stack watches its layout requests and resizes. Bursts of these events are folded
 * into a single deferred heightMeasured per event-loop pass, with the height taken after the
 * layout has settled.
 */
#include "app/shell/settings/SettingsPage.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace vexilo::shell {

SettingsPage::SettingsPage(NativeSettingsTab tab, const std::vector<QWidget*>& cards, QWidget* parent)
    : QScrollArea(parent), tab_(tab), stack_(new QWidget) {
    // For example, the captions tab gets "settings-page-captions". The explicit size is passed
    // because a string_view need not end in a null character.
    setObjectName(QStringLiteral("settings-page-") +
                  QString::fromUtf8(caseName(tab).data(), caseName(tab).size()));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(stack_);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    for (QWidget* card : cards) {
        layout->addWidget(card);
    }
    // The trailing stretch keeps the cards at the top when the page area is taller than they are.
    layout->addStretch();
    setWidget(stack_);
    stack_->installEventFilter(this);
}

int SettingsPage::naturalHeight() const {
    const QLayout* layout = stack_->layout();
    // For layouts that support height-for-width, the height is measured at the viewport's width,
    // so wrapped labels count at their wrapped height.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(viewport()->width())
                                       : layout->totalSizeHint().height();
}

bool SettingsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stack_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        requestMeasurement();
    }
    return QScrollArea::eventFilter(watched, event);
}

void SettingsPage::requestMeasurement() {
    // While a measurement is already queued, further events are absorbed into it.
    if (measurementPending_) {
        return;
    }
    measurementPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before emitting, so a layout change caused by a receiver of the
        // signal queues a fresh measurement.
        measurementPending_ = false;
        emit heightMeasured(tab_, naturalHeight());
    });
}

}  // namespace vexilo::shell
