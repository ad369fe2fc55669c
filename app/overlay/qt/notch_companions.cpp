#include "app/overlay/qt/notch_companions.h"

#include <QJSEngine>
#include <QQmlEngine>

#include "app/overlay/qt/overlay_qml_types.h"

namespace velmar::overlay {

NotchCompanions& NotchCompanions::shared() {
    static NotchCompanions* instance = [] {
        auto* companions = new NotchCompanions;
        // QML must never take the process-wide object over and delete it with an engine.
        QJSEngine::setObjectOwnership(companions, QJSEngine::CppOwnership);
        return companions;
    }();
    return *instance;
}

void NotchCompanions::hold(QPointer<QObject>& slot, QObject* object, void (NotchCompanions::*changed)()) {
    if (slot == object) return;
    if (slot) disconnect(slot, &QObject::destroyed, this, nullptr);
    slot = object;
    if (object) connect(object, &QObject::destroyed, this, changed);
    emit(this->*changed)();
}

void NotchCompanions::setAgentMonitor(QObject* monitor) {
    hold(agentMonitor_, monitor, &NotchCompanions::agentMonitorChanged);
}
void NotchCompanions::setCameraMirror(QObject* mirror) {
    hold(cameraMirror_, mirror, &NotchCompanions::cameraMirrorChanged);
}
void NotchCompanions::setLineTimer(QObject* timer) { hold(lineTimer_, timer, &NotchCompanions::lineTimerChanged); }
void NotchCompanions::setNowPlaying(QObject* nowPlaying) {
    hold(nowPlaying_, nowPlaying, &NotchCompanions::nowPlayingChanged);
}
void NotchCompanions::setMusicLevels(QObject* levels) {
    hold(musicLevels_, levels, &NotchCompanions::musicLevelsChanged);
}

void NotchCompanions::clear() {
    setAgentMonitor(nullptr);
    setCameraMirror(nullptr);
    setLineTimer(nullptr);
    setNowPlaying(nullptr);
    setMusicLevels(nullptr);
}

void registerCompanionTypes() {
    // A callback rather than a registered instance: every engine (the overlay's, the measuring
    // one's, each view test's) reaches the same object, which none of them owns.
    qmlRegisterSingletonType<NotchCompanions>(kNativeUri, 1, 0, "NotchCompanions",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                  return &NotchCompanions::shared();
                                              });
}

}  // namespace velmar::overlay
