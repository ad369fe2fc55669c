/*
 * Times the receipt's way out of the printer. start arms a single timer, begin turns the stops and
 * height known by then into targets, and push emits one target and arms the timer for the next
 * until the last is reached.
 */
#include "app/insights/receipt_printer_rules.h"

#include <algorithm>
#include <cmath>

#include "app/controller/app_controller.h"
#include "app/support/qt_main_queue.h"
#include "platform/concurrency/clock.h"

namespace velmar::insights {

std::vector<double> printTargets(const std::vector<double>& stops, double paperHeight) {
    std::vector<double> targets;
    const std::size_t used = std::min<std::size_t>(2, stops.size());
    for (std::size_t i = 0; i < used; ++i) {
        const double stop = stops[stops.size() - 1 - i];
        // A stop at 250 on a paper 600 high gives 1 − 242 / 600, about 0.597.
        const double target = 1 - (stop - 8) / paperHeight;
        targets.push_back(std::isnan(target) ? 0 : std::max(0.0, target));
    }
    targets.push_back(1);
    return targets;
}

ReceiptPrintSequence::ReceiptPrintSequence(QObject* parent) : ControllerPaneModel(parent) {}

// The waiting callback holds a bare this, so it must not outlive the object.
ReceiptPrintSequence::~ReceiptPrintSequence() { pending_.cancel(); }

void ReceiptPrintSequence::setStops(const QList<qreal>& stops) {
    if (stops == stops_) return;
    stops_ = stops;
    emit stopsChanged();
}

void ReceiptPrintSequence::setPaperHeight(qreal height) {
    if (height == paperHeight_) return;
    paperHeight_ = height;
    emit paperHeightChanged();
}

platform::Scheduler& ReceiptPrintSequence::scheduler() {
    if (injected_) return *injected_;
    if (AppController* app = controller()) return app->scheduler();
    if (!ownScheduler_) ownScheduler_ = std::make_unique<QtScheduler>();
    return *ownScheduler_;
}

void ReceiptPrintSequence::start() {
    if (started_) return;
    // Set before the signal, so a handler that calls start again returns at once.
    started_ = true;
    emit startedChanged();
    pending_ = scheduler().schedule(platform::durationFromSeconds(kFirstWaitSeconds), [this] { begin(); });
}

void ReceiptPrintSequence::begin() {
    // Written as a negation so that a height that is not a number also ends here.
    if (!(paperHeight_ > 0)) {
        emit shownWhole();
        return;
    }
    // The stops as they are now; later changes move nothing that is under way.
    targets_ = printTargets(std::vector<double>(stops_.begin(), stops_.end()), paperHeight_);
    push(0);
}

void ReceiptPrintSequence::push(std::size_t index) {
    // targets_ has at least one entry, because printTargets ends with the whole paper.
    const bool last = index + 1 == targets_.size();
    emit pushed(targets_[index], last);
    if (last) return;
    pending_ = scheduler().schedule(platform::durationFromSeconds(kRestSeconds), [this, index] { push(index + 1); });
}

}  // namespace velmar::insights
