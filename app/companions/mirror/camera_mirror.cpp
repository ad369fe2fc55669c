/*
 * Runs the camera mirror from opening to live picture and back. open() shows the panel or waits
 * for the notch, then posts the start-up, which asks for camera access, picks the devices and
 * configures the session; the session's answer decides the final phase. Each open and each close
 * raises a generation number, and a delayed step compares the number it was given with the current
 * one, so steps of an earlier opening cannot change a later one. Callbacks also hold a weak token
 * that expires with the mirror.
 */
#include "app/companions/mirror/camera_mirror.h"

#include <utility>

#include <QVariantMap>

namespace velmar {

CameraMirror::CameraMirror(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      tap_(std::make_shared<mirror::MicrophoneLevelTap>(services_.clock)) {
    // Reports come on the mirror queue; each reaches `level` through one main-thread task.
    tap_->onLevel = [alive = Alive(alive_), this, &mainQueue = services_.mainQueue](float value) {
        mainQueue.post([alive, this, value] {
            if (alive.expired()) return;
            setLevel(value);
        });
    };
    services_.session->onFrame = weakly([this](const QImage& picture) {
        // A picture still on its way when the mirror closed would show at the next open.
        if (phase_ == Phase::closed) return;
        setFrame(picture);
    });
}

// Members are destroyed in reverse order, so alive_ expires before the panel, the tap and the
// session go. Steps held through weakly() that run after that do nothing.
CameraMirror::~CameraMirror() {
    services_.session->onFrame = nullptr;
    if (panel_) panel_->removeClickMonitors();
}

QString CameraMirror::nameOf(Phase phase) {
    switch (phase) {
        case Phase::closed: return QStringLiteral("closed");
        case Phase::revealing: return QStringLiteral("revealing");
        case Phase::starting: return QStringLiteral("starting");
        case Phase::live: return QStringLiteral("live");
        case Phase::denied: return QStringLiteral("denied");
        case Phase::noCamera: return QStringLiteral("noCamera");
    }
    return QStringLiteral("closed");
}

QVariantList CameraMirror::micList() const {
    QVariantList list;
    for (const auto& mic : mics_) {
        list.append(QVariantMap{{"uid", QString::fromStdString(mic.uid)}, {"name", QString::fromStdString(mic.name)}});
    }
    return list;
}

void CameraMirror::setMics(std::vector<AudioInputDevice> mics) {
    // The setters share this pattern: an equal value returns without a signal, and the new value
    // is stored before the signal, so that a listener reads the new one.
    if (mics == mics_) return;
    mics_ = std::move(mics);
    emit micsChanged();
}

void CameraMirror::setEmbedded(bool embedded) {
    if (embedded == embedded_) return;
    embedded_ = embedded;
    emit embeddedChanged();
}

void CameraMirror::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
}

void CameraMirror::setGrowsFrom(QPointF point) {
    if (point == growsFrom_) return;
    growsFrom_ = point;
    emit growsFromChanged();
}

void CameraMirror::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    emit phaseChanged();
}

void CameraMirror::setLevel(double level) {
    if (level == level_) return;
    level_ = level;
    emit levelChanged();
}

void CameraMirror::setMic(QString name, QString uid) {
    if (name == micName_ && uid == micUID_) return;
    micName_ = std::move(name);
    micUID_ = std::move(uid);
    emit micChanged();
}

void CameraMirror::setFrame(QImage frame) {
    // Pictures are not compared with each other: a new one is published even if it looks the same.
    // Just clearing an already empty frame stays silent.
    if (frame.isNull() && frame_.isNull()) return;
    frame_ = std::move(frame);
    emit frameChanged();
}

void CameraMirror::open(std::function<QRectF()> anchor, OverlayPlacement placement, std::string preferredMicUID) {
    // A failed opening ("denied", "noCamera") also counts as open, so it must be closed before
    // another try.
    if (phase_ != Phase::closed) return;
    const int generation = ++generation_;
    // Read once and passed along, so a setEmbedded() during the start-up does not change the path
    // this opening takes.
    const bool embedded = embedded_;
    setPhase(embedded ? Phase::revealing : Phase::starting);
    if (onOpenChange) onOpenChange(true);
    if (!embedded) {
        // The anchor is asked for at each opening that is not embedded, since the overlay may have
        // moved; the panel itself is made once and reused.
        const QRectF rect = anchor ? anchor() : QRectF();
        if (!panel_ && services_.panelFactory) panel_ = services_.panelFactory(*this);
        if (panel_) panel_->show(rect, placement);
    }
    // Posted rather than called, so that open() returns with the panel already shown before any
    // camera work begins.
    services_.mainQueue.post(weakly([this, generation, embedded, uid = std::move(preferredMicUID)] {
        startUp(generation, embedded, uid);
    }));
}

void CameraMirror::startUp(int generation, bool embedded, std::string micUID) {
    if (!embedded) {
        startCamera(generation, std::move(micUID));
        return;
    }
    // The notch opens first; the camera starts once it has room.
    services_.scheduler.schedule(revealDelay, weakly([this, generation, uid = std::move(micUID)] {
        // A close during the delay has raised the generation. With open at 1 and close at 2, this
        // step still carries 1 and stops here.
        if (generation != generation_) return;
        setPhase(Phase::starting);
        startCamera(generation, uid);
    }));
}

void CameraMirror::startCamera(int generation, std::string micUID) {
    cameraAccess(weakly([this, generation, uid = std::move(micUID)](bool granted) {
        if (!granted) {
            // The answer to a prompt can come long after a close; without the comparison a late
            // refusal would turn a closed mirror to "denied".
            if (generation == generation_) setPhase(Phase::denied);
            return;
        }
        if (generation != generation_) return;
        const auto camera = services_.session->defaultCamera();
        if (!camera) {
            setPhase(Phase::noCamera);
            return;
        }
        const auto mic = micDevice(uid);
        // Set before the session is configured, so the views can name the microphone while the
        // phase is still "starting". Without a microphone both strings are empty.
        setMic(mic ? QString::fromStdString(mic->localizedName) : QString(),
               mic ? QString::fromStdString(mic->uniqueID) : QString());
        services_.session->configure(*camera, mic, tap_, weakly([this, generation](bool running) {
            if (generation == generation_) {
                setPhase(running ? Phase::live : Phase::noCamera);
            } else {
                // Closed (or closed and opened again) meanwhile: this start-up's session goes.
                services_.session->stopSession();
            }
        }));
    }));
}

void CameraMirror::cameraAccess(std::function<void(bool)> granted) {
    switch (services_.session->cameraAuthorization()) {
        case mirror::CameraAuthorization::authorized: granted(true); return;
        // The answer may arrive after this returns, so the callback checks the generation itself.
        case mirror::CameraAuthorization::notDetermined: services_.session->requestCameraAccess(std::move(granted)); return;
        case mirror::CameraAuthorization::denied:
        case mirror::CameraAuthorization::restricted: granted(false); return;
    }
}

std::optional<platform::CaptureDevice> CameraMirror::micDevice(const std::string& uid) {
    // The mirror never asks for microphone access itself.
    if (!services_.session->microphoneAuthorized()) return std::nullopt;
    if (!uid.empty()) {
        // A preferred microphone that is no longer there falls through to the default, unlike in
        // pickMic().
        if (auto device = services_.session->microphone(uid)) return device;
    }
    return services_.session->defaultMicrophone();
}

void CameraMirror::close() {
    if (phase_ == Phase::closed) return;
    // Raised first, so that whatever the signals and callbacks below set off already finds the
    // running start-up out of date.
    const int generation = ++generation_;
    // The phase changes before the frame is cleared: onFrame drops pictures by the phase, so none
    // can refill the frame afterwards.
    setPhase(Phase::closed);
    setLevel(0);
    setFrame(QImage());
    if (onOpenChange) onOpenChange(false);
    services_.session->stopSession();
    if (panel_) panel_->removeClickMonitors();
    setShown(false);
    // The panel stays in place for 300 ms while its content folds. An opening within that time
    // raises the generation and keeps the panel in front.
    services_.scheduler.schedule(orderOutDelay, weakly([this, generation] {
        if (generation != generation_ || phase_ != Phase::closed) return;
        if (panel_) panel_->orderOut();
    }));
}

void CameraMirror::pickMic(const QString& uid) {
    if (uid == micUID_) return;
    if (!services_.session->microphoneAuthorized()) return;
    // Only the device picked: one that has gone since the menu opened changes nothing, rather than
    // putting the default microphone under the picked one's id.
    const auto device = services_.session->microphone(uid.toStdString());
    if (!device) return;
    setMic(QString::fromStdString(device->localizedName), uid);
    // The last level belongs to the microphone being replaced, so the bar starts again from
    // silence.
    setLevel(0);
    if (onPickMic) onPickMic(uid.toStdString());
    services_.session->swapMic(*device, tap_);
}

void CameraMirror::relayout() {
    if (panel_) panel_->relayout();
}

}  // namespace velmar
