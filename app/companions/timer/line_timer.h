#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include "app/companions/timer/line_timer_alarm.h"
#include "app/companions/timer/line_timer_panel.h"
#include "app/controller/companion_ports.h"
#include "app/overlay/overlay_platform.h"
#include "app/stores/user_defaults.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/application_activation.h"

namespace velmar {

// The notch's countdown: the user picks minutes, starts, the notch shows what remains, and an
// alarm rings at the end until it is stopped. Its panel opens beside the overlay. Main thread
// only; every delayed step holds the timer weakly.
class LineTimer final : public QObject, public CountdownTimerPort {
    Q_OBJECT
    Q_PROPERTY(int minutes READ minutes WRITE setMinutes NOTIFY minutesChanged)
    // Invalid while idle.
    Q_PROPERTY(QDateTime endsAt READ endsAtDate NOTIFY endsAtChanged)
    Q_PROPERTY(double total READ total NOTIFY totalChanged)
    Q_PROPERTY(QDateTime now READ nowDate NOTIFY nowChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // The unit point (x right, y down) of the panel from which its content grows.
    Q_PROPERTY(QPointF growsFrom READ growsFrom NOTIFY growsFromChanged)
    Q_PROPERTY(double remaining READ remaining NOTIFY countdownChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY countdownChanged)
    Q_PROPERTY(double progress READ progress NOTIFY countdownChanged)
    Q_PROPERTY(bool isRinging READ isRinging NOTIFY isRingingChanged)

public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr const char* minutesKey = "lineTimerMinutes";
    static constexpr int defaultMinutes = 15;
    static constexpr std::chrono::milliseconds tickInterval{500};
    static constexpr std::chrono::milliseconds autoCloseDelay{900};
    static constexpr std::chrono::milliseconds orderOutDelay{320};

    struct Services {
        UserDefaults& defaults;
        platform::Clock& clock;
        platform::Scheduler& scheduler;
        platform::MainQueue& mainQueue;
        LineTimerAlarm::Services alarm;
        // The panel's window, made at the first open.
        LineTimerPanelFactory panelFactory;
        ScreenList& screens;
        PointerSource& pointer;
        PointerEventMonitor& pointerEvents;
    };

    explicit LineTimer(Services services, QObject* parent = nullptr);
    ~LineTimer() override;

    // The stored length in minutes; a missing value, one that is no integer or one outside
    // 1…60 reads as 15.
    static int storedMinutes(const UserDefaults& defaults);

    int minutes() const { return minutes_; }
    // Every assignment is stored, also of the same value.
    void setMinutes(int minutes);
    std::optional<Date> endsAt() const { return endsAt_; }
    QDateTime endsAtDate() const;
    double total() const { return total_; }
    Date now() const { return now_; }
    QDateTime nowDate() const;
    bool shown() const { return shown_; }
    QPointF growsFrom() const { return growsFrom_; }
    int generation() const { return generation_; }
    // Ticker present (exactly while running).
    bool hasTicker() const { return ticker_.has_value(); }
    // The monitors installed while the panel is open.
    std::size_t clickMonitorCount() const { return clickMonitors_.size(); }
    // The panel when it was made already.
    LineTimerPanelWindow* existingPanel() const { return panel_.get(); }
    const LineTimerAlarm& alarm() const { return alarm_; }

    // CountdownTimerPort
    bool isRinging() const override { return alarm_.isRinging(); }
    bool isOpen() const override { return isOpen_; }
    bool isRunning() const override { return endsAt_.has_value(); }
    double progress() const override;
    double remaining() const override;
    void open(QRectF anchor, OverlayPlacement placement) override;
    Q_INVOKABLE void close() override;
    Q_INVOKABLE void stopAlarm() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Rings until stopAlarm; an alarm that rings already is stopped and restored first.
    void startAlarm();

signals:
    void minutesChanged();
    void endsAtChanged();
    void totalChanged();
    void nowChanged();
    void shownChanged();
    void growsFromChanged();
    // Whenever remaining, isRunning or progress may have moved.
    void countdownChanged();
    void isRingingChanged();

private:
    using Alive = std::weak_ptr<bool>;
    template <class F>
    auto weakly(F work) {
        return [alive = Alive(alive_), work = std::move(work)](auto&&... args) {
            if (alive.expired()) return;
            work(std::forward<decltype(args)>(args)...);
        };
    }

    void tick();
    void scheduleTick();
    void setNow(Date now);
    void setEndsAt(std::optional<Date> endsAt);
    void setTotal(double total);
    void setShown(bool shown);
    void closeOnOutsideClick();

    Services services_;
    int minutes_;
    std::optional<Date> endsAt_;
    double total_ = 0;
    Date now_;
    bool shown_ = false;
    QPointF growsFrom_ = line_timer_panel::bottom;
    bool isOpen_ = false;
    std::unique_ptr<LineTimerPanelWindow> panel_;
    std::optional<platform::TimerHandle> ticker_;
    // The ticker fires on a fixed cadence from its start, as a repeating timer does.
    std::chrono::steady_clock::time_point tickerStart_;
    std::int64_t ticksFired_ = 0;
    std::uint64_t tickerID_ = 0;
    std::vector<platform::ObservationToken> clickMonitors_;
    int generation_ = 0;
    LineTimerAlarm alarm_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar
