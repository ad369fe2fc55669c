import QtQuick
import Velmar.Overlay.Native

// The countdown's ring: a faint track and, over it, the arc of the time still left, from
// 12 o'clock clockwise; a short rounded stub stays at the top once the time is out. Redraws on
// every tick the timer publishes.
Item {
    id: root
    objectName: "notchTimerRing"

    property QtObject timer
    // The frame and the line; the timer view draws a larger ring.
    property real diameter: 11
    property real lineWidth: 1.8

    readonly property real progress: timer ? timer.progress : 0

    implicitWidth: diameter
    implicitHeight: diameter

    // The line is centred on the circle inscribed in the frame, half of it outside: the painted
    // items keep their line inside their bounds, so they stand out by half the line.
    RingArc {
        objectName: "notchTimerTrack"
        x: -root.lineWidth / 2
        y: -root.lineWidth / 2
        width: root.width + root.lineWidth
        height: root.height + root.lineWidth
        degrees: 360
        color: OverlayColors.ringTrack
        lineWidth: root.lineWidth
    }
    RingArc {
        objectName: "notchTimerArc"
        x: -root.lineWidth / 2
        y: -root.lineWidth / 2
        width: root.width + root.lineWidth
        height: root.height + root.lineWidth
        degrees: IdleNotchRules.arcDegrees(root.progress)
        color: OverlayColors.content
        lineWidth: root.lineWidth
        roundCaps: true
    }
}
