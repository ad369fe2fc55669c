import QtQuick
import Velmar.Overlay.Native

// The thin bar along a toast's bottom that shrinks toward the leading edge as the toast's time runs
// out, and stands still at `frozen` while there is no end. Takes no clicks: they reach the card.
Item {
    id: root
    objectName: "toastCountdown"

    // When the toast ends: a date, or null or an invalid date while the countdown stands still.
    property var end
    property real frozen: 1
    property real life: 6

    readonly property bool counting: ToastRules.counting(end)
    property date now: new Date()
    readonly property real fraction: ToastRules.countdownFraction(end, now, frozen, life)

    readonly property real barHeight: 2
    readonly property real marginBelow: 3
    implicitHeight: barHeight + marginBelow

    onEndChanged: now = new Date()

    // Redraws at most every 1/30 s, and only while counting.
    Timer {
        interval: 33
        repeat: true
        running: root.counting && root.visible
        onTriggered: root.now = new Date()
    }

    Rectangle {
        id: bar
        objectName: "toastCountdownBar"
        x: 0
        y: 0
        width: root.fraction * root.width
        height: root.barHeight
        radius: height / 2
        color: OverlayColors.countdownBar
    }
}
