#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/settings/controller_pane_model.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/scheduler.h"

namespace velmar::onboarding {

// One sample of the how-it-works demonstration.
struct HowItWorksSample {
    QString app;
    QString title;
    QString to;  // empty: no recipient line
    QStringList said;
    QString result;
    QStringList tags;
};

// The fixed table of three samples, made once.
const std::vector<HowItWorksSample>& howItWorksSamples();

// The key cap's label and side for a hotkey raw value, as a Linux keyboard names them; every
// choice without a cap of its own shows the right Alt.
QString keyCapGlyph(const QString& hotkey);
QString keyCapName(const QString& hotkey);

// A level bar's height in the open pill: moving while listening, flat otherwise. `time` in seconds.
double levelBarHeight(bool listening, int index, double time);

// The demonstration's state and its three timelines (the automatic loop, the hold, the finishing).
// Every timeline notes the generation `run` it started with and stops at its next wait once `run`
// has moved on, so a newer timeline retires the older ones without cancelling them. Waits run on
// the controller's scheduler and clock (or an injected pair), so tests drive them by hand.
class HowItWorksDemoModel : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(QString hotkey READ hotkey WRITE setHotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(QString keyGlyph READ keyGlyph NOTIFY hotkeyChanged)
    Q_PROPERTY(QString keyName READ keyName NOTIFY hotkeyChanged)
    Q_PROPERTY(int index READ index NOTIFY stateChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(int heard READ heard NOTIFY stateChanged)
    Q_PROPERTY(QString typed READ typed NOTIFY stateChanged)
    Q_PROPERTY(bool keyDown READ keyDown NOTIFY stateChanged)
    Q_PROPERTY(bool manual READ manual NOTIFY stateChanged)
    Q_PROPERTY(int run READ run NOTIFY stateChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    // The sample on stage.
    Q_PROPERTY(QString app READ app NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString to READ to NOTIFY stateChanged)
    Q_PROPERTY(QStringList said READ said NOTIFY stateChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY stateChanged)
    // The first `heard` words of `said`, joined with single blanks.
    Q_PROPERTY(QString heardText READ heardText NOTIFY stateChanged)
    // Whether the demonstration may move (shown, and no reduced motion): after a user's turn the
    // loop comes back only then.
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)

public:
    enum class Phase { idle, focus, listen, clean, insert, done };

    static constexpr int kFocusMs = 900;
    static constexpr int kListenMs = 700;
    static constexpr int kWordMs = 240;
    static constexpr int kCleanMs = 420;
    static constexpr int kInsertMs = 600;
    static constexpr int kDoneMs = 2600;
    static constexpr int kHoldWordMs = 230;
    static constexpr double kTapSeconds = 0.45;
    static constexpr int kFinishCleanMs = 500;
    static constexpr int kRestMs = 7000;
    static constexpr int kSpaceMs = 14;
    static constexpr int kCharacterMs = 22;

    explicit HowItWorksDemoModel(QObject* parent = nullptr);
    ~HowItWorksDemoModel() override;

    QString hotkey() const { return hotkey_; }
    void setHotkey(const QString& hotkey);
    QString keyGlyph() const { return keyCapGlyph(hotkey_); }
    QString keyName() const { return keyCapName(hotkey_); }
    int index() const { return index_; }
    Phase phaseValue() const { return phase_; }
    QString phase() const;
    int heard() const { return heard_; }
    QString typed() const { return typed_; }
    bool keyDown() const { return keyDown_; }
    bool manual() const { return manual_; }
    int run() const { return run_; }
    QString hint() const;
    const HowItWorksSample& sample() const;
    QString app() const { return sample().app; }
    QString title() const { return sample().title; }
    QString to() const { return sample().to; }
    QStringList said() const { return sample().said; }
    QStringList tags() const { return sample().tags; }
    QString heardText() const;
    Q_INVOKABLE qreal levelBarHeight(int index, qreal time) const;
    bool live() const { return live_; }
    void setLive(bool live);

    // Times the timelines on these (which must outlive this) instead of the controller's.
    void useTime(platform::Scheduler& scheduler, const platform::Clock& clock) {
        injectedScheduler_ = &scheduler;
        injectedClock_ = &clock;
    }

    // The view came on screen: the automatic loop from the first sample.
    Q_INVOKABLE void autoplay();
    // The view left the screen: every timeline retires.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void press();
    Q_INVOKABLE void release();
    // A change of the key cap's press gesture: presses once per hold, and takes over the loop.
    Q_INVOKABLE void pressGestureChanged();

signals:
    void hotkeyChanged();
    void stateChanged();
    void liveChanged();

private:
    platform::Scheduler& scheduler();
    const platform::Clock& clock();
    // Waits `ms`, then runs `next` if `generation` is still current.
    void wait(int ms, int generation, std::function<void()> next);
    void cycle(int generation, int counter);
    void hearWord(int generation, int word, int stepMs, std::function<void()> after);
    void typeOut(int generation, int position, std::function<void()> after);
    void finish(int generation);
    void set(Phase phase);
    void changed() { emit stateChanged(); }

    QString hotkey_ = QStringLiteral("rightOption");
    int index_ = 0;
    Phase phase_ = Phase::idle;
    int heard_ = 0;
    QString typed_;
    bool keyDown_ = false;
    bool manual_ = false;
    bool live_ = true;
    std::chrono::system_clock::time_point pressedAt_;
    int run_ = 0;
    std::vector<platform::TimerHandle> pending_;
    platform::Scheduler* injectedScheduler_ = nullptr;
    const platform::Clock* injectedClock_ = nullptr;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
    std::unique_ptr<platform::Clock> ownClock_;
};

}  // namespace velmar::onboarding
