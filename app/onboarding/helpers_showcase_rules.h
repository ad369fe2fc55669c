#pragma once

#include <array>
#include <memory>

#include <QMatrix4x4>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"
#include "platform/concurrency/scheduler.h"

namespace velmar::onboarding {

// One of the three helpers that live next to dictation: a symbol name, its title and a sentence.
struct HelperEntry {
    const char* symbol;
    QString title;
    QString detail;
};

// Timer, camera mirror, keep-awake, in the order of the showcase's indices 0, 1, 2.
const std::array<HelperEntry, 3>& helperEntries();

// The helper that the rotation puts on stage after a tick: the next one, unless the pointer
// rests on a helper, which holds the one shown.
int helperAfterTick(int selected, bool hovering);

// The frame time of the demo cards: seconds since 00:00:00 UTC on 1 January 2001.
double referenceSeconds(double unixSeconds);

// Timer card: how far the minute strip is shifted (negative: to the left) at frame time t.
double minuteStripShift(double t);
// The label over minute m: the number for 1 and every fifth minute, else a space that keeps
// the marks aligned.
QString minuteLabel(int m);
// The strip's fade at a share x of its width: clear at both ends, whole from 0.18 to 0.82.
double stripFade(double x);
// The first fifteen minutes (those of "15:00") stand out.
double minuteOpacity(int m);

// Mirror card: the microphone level as a share of the bar's width at frame time t.
double mirrorLevel(double t);

// Keep-awake card: how far the lid is closed (0 open, 1 closed) at frame time t, a 5-second cycle.
double lidClosure(double t);
// The lid's projection for closure c: tipped about the middle of its bottom edge by −82° × c
// toward the viewer, with half the customary perspective.
QMatrix4x4 lidMatrix(double closure, double width, double height);

// The helpers showcase's auto-advance: while `running`, `ticked` comes every 3.8 s on the
// controller's scheduler (the main event loop without one). Stopping or destroying it drops the
// pending wait; a generation counter makes a wait that still fires after that do nothing.
class HelpersRotation : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    static constexpr double kIntervalSeconds = 3.8;

    explicit HelpersRotation(QObject* parent = nullptr);
    ~HelpersRotation() override;

    bool running() const { return running_; }
    void setRunning(bool running);

    // Times the ticks on `scheduler` (which must outlive this) instead of the controller's.
    void useScheduler(platform::Scheduler& scheduler) { injected_ = &scheduler; }

signals:
    void runningChanged();
    void ticked();

protected:
    void attach() override;

private:
    platform::Scheduler& scheduler();
    void wait();

    bool running_ = false;
    unsigned generation_ = 0;
    platform::TimerHandle pending_;
    platform::Scheduler* injected_ = nullptr;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
};

// The rules above for the showcase's QML ("HelperRules").
class HelperRules : public QObject {
    Q_OBJECT
    // [{symbol, title, detail}] for the showcase and the host step's list.
    Q_PROPERTY(QVariantList helpers READ helpers CONSTANT)
    Q_PROPERTY(double springResponse READ springResponse CONSTANT)
    Q_PROPERTY(double qtSpring READ qtSpringStrength CONSTANT)
    Q_PROPERTY(double qtDamping READ qtSpringDamping CONSTANT)

public:
    using QObject::QObject;
    QVariantList helpers() const;
    double springResponse() const { return 0.45; }
    double qtSpringStrength() const;
    double qtSpringDamping() const;
    Q_INVOKABLE int afterTick(int selected, bool hovering) const { return helperAfterTick(selected, hovering); }
    Q_INVOKABLE double frameTime(double unixMilliseconds) const { return referenceSeconds(unixMilliseconds / 1000); }
    Q_INVOKABLE double stripShift(double t) const { return minuteStripShift(t); }
    Q_INVOKABLE QString label(int m) const { return minuteLabel(m); }
    Q_INVOKABLE double fade(double x) const { return stripFade(x); }
    Q_INVOKABLE double tickOpacity(int m) const { return minuteOpacity(m); }
    Q_INVOKABLE double level(double t) const { return mirrorLevel(t); }
    Q_INVOKABLE double closure(double t) const { return lidClosure(t); }
    Q_INVOKABLE QMatrix4x4 lid(double closure, double width, double height) const {
        return lidMatrix(closure, width, height);
    }
};

}  // namespace velmar::onboarding
