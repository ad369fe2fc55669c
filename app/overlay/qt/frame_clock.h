#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace velmar::overlay {

// The time of the current frame for views that redraw on their own ("FrameClock"): while
// `running`, `now` moves on every `interval` milliseconds, and once at the start. Its timer is its
// own, not Qt Quick's shared animation timer, so it ends with the view that made it.
class FrameClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

public:
    explicit FrameClock(QObject* parent = nullptr);

    bool running() const { return timer_.isActive(); }
    void setRunning(bool running);
    int interval() const { return timer_.interval(); }
    void setInterval(int milliseconds);
    QDateTime now() const { return now_; }

signals:
    void runningChanged();
    void intervalChanged();
    void nowChanged();

private:
    void tick();

    QTimer timer_;
    QDateTime now_;
};

}  // namespace velmar::overlay
