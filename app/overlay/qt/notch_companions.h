#pragma once

#include <QObject>
#include <QPointer>

namespace velmar::overlay {

// The process-wide notch companions as the overlay's views reach them ("NotchCompanions" in QML):
// the agent monitor, the camera mirror, the line timer, now playing and the music levels. Each is
// an observable object owned elsewhere; an absent one leaves its views empty. The views read what
// the objects publish and call only their operations.
class NotchCompanions : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* agentMonitor READ agentMonitor NOTIFY agentMonitorChanged)
    Q_PROPERTY(QObject* cameraMirror READ cameraMirror NOTIFY cameraMirrorChanged)
    Q_PROPERTY(QObject* lineTimer READ lineTimer NOTIFY lineTimerChanged)
    Q_PROPERTY(QObject* nowPlaying READ nowPlaying NOTIFY nowPlayingChanged)
    Q_PROPERTY(QObject* musicLevels READ musicLevels NOTIFY musicLevelsChanged)

public:
    // The one instance; main thread.
    static NotchCompanions& shared();

    QObject* agentMonitor() const { return agentMonitor_; }
    QObject* cameraMirror() const { return cameraMirror_; }
    QObject* lineTimer() const { return lineTimer_; }
    QObject* nowPlaying() const { return nowPlaying_; }
    QObject* musicLevels() const { return musicLevels_; }

    // Held weakly: a companion that is destroyed reads as absent.
    void setAgentMonitor(QObject* monitor);
    void setCameraMirror(QObject* mirror);
    void setLineTimer(QObject* timer);
    void setNowPlaying(QObject* nowPlaying);
    void setMusicLevels(QObject* levels);
    // All absent again (tests).
    void clear();

signals:
    void agentMonitorChanged();
    void cameraMirrorChanged();
    void lineTimerChanged();
    void nowPlayingChanged();
    void musicLevelsChanged();

private:
    NotchCompanions() = default;
    void hold(QPointer<QObject>& slot, QObject* object, void (NotchCompanions::*changed)());

    QPointer<QObject> agentMonitor_;
    QPointer<QObject> cameraMirror_;
    QPointer<QObject> lineTimer_;
    QPointer<QObject> nowPlaying_;
    QPointer<QObject> musicLevels_;
};

}  // namespace velmar::overlay
