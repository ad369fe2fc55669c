#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace velmar {

// The ticking clock of the views that redraw on their own (bar rows, the countdown ring): while
// running it takes the clock time every `interval` ms, and once at the start, as `now` and in
// seconds since the reference date, so views tick in step with the wall clock rather than with
// when they appeared. Its timer is its own, not Qt Quick's shared animation timer, so it ends
// with the view that made it.
class OverlayClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(QDateTime now READ now NOTIFY secondsChanged)

public:
    explicit OverlayClock(QObject* parent = nullptr);

    int interval() const { return timer_.interval(); }
    void setInterval(int interval);
    bool running() const { return timer_.isActive(); }
    void setRunning(bool running);
    double seconds() const { return seconds_; }
    const QDateTime& now() const { return now_; }

signals:
    void intervalChanged();
    void runningChanged();
    void secondsChanged();

private:
    void tick();

    QTimer timer_;
    QDateTime now_;
    double seconds_;
};

}  // namespace velmar
