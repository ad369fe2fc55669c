#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QRectF>

#include "app/controller/audio_input_devices.h"
#include "app/overlay/model/overlay_placement.h"

namespace velmar {

// The countdown timer of the notch, as the controller drives it. Main thread.
class CountdownTimerPort {
public:
    virtual ~CountdownTimerPort() = default;
    virtual bool isRinging() const = 0;
    virtual bool isOpen() const = 0;
    virtual bool isRunning() const = 0;
    // Remaining over total; 0 without a total.
    virtual double progress() const = 0;
    // Seconds left, never below 0.
    virtual double remaining() const = 0;
    virtual void open(QRectF anchor, OverlayPlacement placement) = 0;
    virtual void close() = 0;
    virtual void stopAlarm() = 0;

    std::function<void(bool)> onOpenChange;
    std::function<void()> onRunningChange;
    std::function<void()> onFinished;
    std::function<void(bool)> onAlarmChange;
};

// The camera mirror of the notch, as the controller drives it. Main thread.
class CameraMirrorPort {
public:
    enum class Phase { closed, revealing, starting, live, denied, noCamera };
    virtual ~CameraMirrorPort() = default;
    virtual Phase phase() const = 0;
    virtual void setMics(std::vector<AudioInputDevice> mics) = 0;
    virtual void open(std::function<QRectF()> anchor, OverlayPlacement placement, std::string preferredMicUID) = 0;
    virtual void close() = 0;

    std::function<void(bool)> onOpenChange;
    std::function<void(std::string)> onPickMic;
};

}  // namespace velmar
