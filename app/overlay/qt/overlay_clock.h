#pragma once

#include <QObject>
#include <QTimer>

namespace velmar {

// The ticking clock of the animated bar rows (OverlayClock): while running it takes the clock
// time every `interval` ms, in seconds since the reference date, so rows tick in step with the
// wall clock rather than with when they appeared. A plain QTimer on the GUI thread's loop.
class OverlayClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)

public:
    explicit OverlayClock(QObject* parent = nullptr);

    int interval() const { return timer_.interval(); }
    void setInterval(int interval);
    bool running() const { return timer_.isActive(); }
    void setRunning(bool running);
    double seconds() const { return seconds_; }

signals:
    void intervalChanged();
    void runningChanged();
    void secondsChanged();

private:
    void tick();

    QTimer timer_;
    double seconds_;
};

}  // namespace velmar
