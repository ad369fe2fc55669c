#pragma once

#include <memory>
#include <vector>

#include <QList>

#include "app/settings/controller_pane_model.h"
#include "platform/concurrency/scheduler.h"

namespace velmar::insights {

// Where the paper stops on its way out of the printer, as shares of it shown: the two lowest
// dashed rules (lowest first), each so that 8 points above the rule have come out, then the whole
// paper. `stops` are distances from the paper's top, top to bottom.
std::vector<double> printTargets(const std::vector<double>& stops, double paperHeight);

// The printer's timeline ("ReceiptPrintSequence"): once started, it waits 0.25 s, then pushes the
// paper to each target with 1.05 s between the pushes; the view animates each push. Without a
// measured height it shows the paper whole instead. It runs once; destroying it (the printer
// leaving the screen) cancels what is still to come. Timers run on the controller's scheduler,
// or on the main event loop when it has no controller.
class ReceiptPrintSequence : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(QList<qreal> stops READ stops WRITE setStops NOTIFY stopsChanged)
    Q_PROPERTY(qreal paperHeight READ paperHeight WRITE setPaperHeight NOTIFY paperHeightChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)

public:
    static constexpr double kFirstWaitSeconds = 0.25;
    static constexpr double kRestSeconds = 1.05;

    explicit ReceiptPrintSequence(QObject* parent = nullptr);
    ~ReceiptPrintSequence() override;

    QList<qreal> stops() const { return stops_; }
    void setStops(const QList<qreal>& stops);
    qreal paperHeight() const { return paperHeight_; }
    void setPaperHeight(qreal height);
    bool started() const { return started_; }

    // Times the pushes on `scheduler` (which must outlive this) instead of the controller's.
    void useScheduler(platform::Scheduler& scheduler) { injected_ = &scheduler; }

    // Starts the timeline; a second call does nothing.
    Q_INVOKABLE void start();

signals:
    void stopsChanged();
    void paperHeightChanged();
    void startedChanged();
    // Animate the paper out to `target` (a share of it shown).
    void pushed(qreal target, bool last);
    // Show the paper whole at once.
    void shownWhole();

private:
    platform::Scheduler& scheduler();
    void begin();
    void push(std::size_t index);

    QList<qreal> stops_;
    qreal paperHeight_ = 0;
    bool started_ = false;
    std::vector<double> targets_;
    platform::TimerHandle pending_;
    platform::Scheduler* injected_ = nullptr;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
};

}  // namespace velmar::insights
