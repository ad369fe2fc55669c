#pragma once

// Header-only: the library glob takes every .cpp.

#include <vector>

#include <QObject>
#include <QPointF>

namespace velmar::companions {

// What the timer views read of a line timer, set directly by a test; records every write of
// `minutes` and every start and stop.
class ViewTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int minutes READ minutes WRITE setMinutes NOTIFY minutesChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QPointF growsFrom READ growsFrom NOTIFY growsFromChanged)
    Q_PROPERTY(double remaining READ remaining NOTIFY countdownChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY countdownChanged)

public:
    int minutes() const { return minutes_; }
    void setMinutes(int minutes) {
        minutes_ = minutes;
        writes.push_back(minutes);
        emit minutesChanged();
    }
    bool shown() const { return shown_; }
    void setShown(bool shown) {
        shown_ = shown;
        emit shownChanged();
    }
    QPointF growsFrom() const { return growsFrom_; }
    void setGrowsFrom(QPointF point) {
        growsFrom_ = point;
        emit growsFromChanged();
    }
    double remaining() const { return remaining_; }
    bool isRunning() const { return running_; }

    // A countdown with `remaining` seconds left; `halt` ends it.
    void run(double remaining) {
        running_ = true;
        remaining_ = remaining;
        emit countdownChanged();
    }
    void halt() {
        running_ = false;
        remaining_ = 0;
        emit countdownChanged();
    }

    Q_INVOKABLE void start() {
        ++starts;
        run(minutes_ * 60.0);
    }
    Q_INVOKABLE void stop() {
        ++stops;
        halt();
    }

    std::vector<int> writes;
    int starts = 0;
    int stops = 0;

signals:
    void minutesChanged();
    void shownChanged();
    void growsFromChanged();
    void countdownChanged();

private:
    int minutes_ = 15;
    bool shown_ = false;
    QPointF growsFrom_{0.5, 1};
    double remaining_ = 0;
    bool running_ = false;
};

}  // namespace velmar::companions
