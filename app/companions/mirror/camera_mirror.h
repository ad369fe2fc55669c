#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include "app/companions/mirror/microphone_level_tap.h"
#include "app/companions/mirror/mirror_capture_session.h"
#include "app/controller/companion_ports.h"
#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/overlay_companions.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"

namespace velmar {

class CameraMirror;

// The mirror's floating panel beside the overlay, made at the first open that is not embedded and
// kept. Main thread.
class MirrorPanel {
public:
    virtual ~MirrorPanel() = default;
    // Places the panel beside `anchor` on the side `placement` gives (setting the mirror's
    // growsFrom), folds the content (shown false), orders the panel front, unfolds it on the next
    // turn (shown true) and installs the monitors that close the mirror on a click elsewhere.
    virtual void show(QRectF anchor, OverlayPlacement placement) = 0;
    // Removes the click monitors; the mirror folds the content itself.
    virtual void removeClickMonitors() = 0;
    virtual void orderOut() = 0;
    // Back beside the last anchor, animated; nothing before the first show.
    virtual void relayout() = 0;
};

using MirrorPanelFactory = std::function<std::unique_ptr<MirrorPanel>(CameraMirror& mirror)>;

// The camera mirror: the user looks at themselves through the camera, with the microphone's
// level and a chooser of the microphone. It owns the capture session, runs the phases from
// "closed" to "live" (or "denied", "noCamera") and shows either its own panel or, embedded, the
// overlay's notch. Main thread only; every delayed step holds the mirror weakly and acts only
// while the generation it started in is current.
class CameraMirror final : public QObject, public CameraMirrorPort, public CameraMirrorControl {
    Q_OBJECT
    // "closed", "revealing", "starting", "live", "denied" or "noCamera".
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    // The camera's latest picture, already flipped like a mirror; null while closed.
    Q_PROPERTY(QImage frame READ frame NOTIFY frameChanged)
    Q_PROPERTY(bool embedded READ embedded WRITE setEmbedded NOTIFY embeddedChanged)
    // 0 (silent) to 1 (loud).
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    // The microphone attached to the session; empty when none.
    Q_PROPERTY(QString micName READ micName NOTIFY micChanged)
    Q_PROPERTY(QString micUID READ micUID NOTIFY micChanged)
    // The microphones the chooser offers: [{uid, name}] in the caller's order.
    Q_PROPERTY(QVariantList mics READ micList NOTIFY micsChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    // The unit point (x right, y down) of the panel from which its content grows.
    Q_PROPERTY(QPointF growsFrom READ growsFrom NOTIFY growsFromChanged)

public:
    static constexpr std::chrono::milliseconds revealDelay{420};
    static constexpr std::chrono::milliseconds orderOutDelay{300};

    struct Services {
        platform::Clock& clock;
        // Main thread.
        platform::Scheduler& scheduler;
        platform::MainQueue& mainQueue;
        std::unique_ptr<mirror::MirrorCaptureSession> session;
        // None: the mirror shows no panel of its own.
        MirrorPanelFactory panelFactory;
    };

    explicit CameraMirror(Services services, QObject* parent = nullptr);
    ~CameraMirror() override;

    static QString nameOf(Phase phase);

    QString phaseName() const { return nameOf(phase_); }
    const QImage& frame() const { return frame_; }
    bool embedded() const { return embedded_; }
    double level() const { return level_; }
    QString micName() const { return micName_; }
    QString micUID() const { return micUID_; }
    const std::vector<AudioInputDevice>& mics() const { return mics_; }
    QVariantList micList() const;
    bool shown() const { return shown_; }
    QPointF growsFrom() const { return growsFrom_; }
    int generation() const { return generation_; }
    // The panel when it was made already.
    MirrorPanel* existingPanel() const { return panel_.get(); }
    mirror::MicrophoneLevelTap& tap() { return *tap_; }

    // CameraMirrorPort
    Phase phase() const override { return phase_; }
    void setMics(std::vector<AudioInputDevice> mics) override;
    void open(std::function<QRectF()> anchor, OverlayPlacement placement, std::string preferredMicUID) override;
    // CameraMirrorPort and CameraMirrorControl
    Q_INVOKABLE void close() override;
    // CameraMirrorControl
    void setEmbedded(bool embedded) override;

    // Switches the live microphone; the session keeps running.
    Q_INVOKABLE void pickMic(const QString& uid);
    // Moves the panel back beside the overlay's last rectangle.
    Q_INVOKABLE void relayout();

    // For the panel: the reveal flag (the views animate it) and the point the content grows from.
    void setShown(bool shown);
    void setGrowsFrom(QPointF point);

signals:
    void phaseChanged();
    void frameChanged();
    void embeddedChanged();
    void levelChanged();
    void micChanged();
    void micsChanged();
    void shownChanged();
    void growsFromChanged();

private:
    using Alive = std::weak_ptr<bool>;
    template <class F>
    auto weakly(F work) {
        return [alive = Alive(alive_), work = std::move(work)](auto&&... args) {
            if (alive.expired()) return;
            work(std::forward<decltype(args)>(args)...);
        };
    }

    void startUp(int generation, bool embedded, std::string micUID);
    void startCamera(int generation, std::string micUID);
    void cameraAccess(std::function<void(bool)> granted);
    std::optional<platform::CaptureDevice> micDevice(const std::string& uid);
    void setPhase(Phase phase);
    void setLevel(double level);
    void setMic(QString name, QString uid);
    void setFrame(QImage frame);

    Services services_;
    Phase phase_ = Phase::closed;
    QImage frame_;
    bool embedded_ = false;
    double level_ = 0;
    QString micName_;
    QString micUID_;
    std::vector<AudioInputDevice> mics_;
    bool shown_ = false;
    QPointF growsFrom_{0.5, 1};
    int generation_ = 0;
    std::shared_ptr<mirror::MicrophoneLevelTap> tap_;
    std::unique_ptr<MirrorPanel> panel_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar
