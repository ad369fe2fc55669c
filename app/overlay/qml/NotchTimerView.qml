import QtQuick
import Velmar.Overlay.Native

// The countdown in the nook's right pane, 228 × 92: the ring and the remaining time, larger,
// centred. Follows the timer; it sets nothing.
Item {
    id: root
    objectName: "notchTimerView"

    property QtObject timer

    implicitWidth: 228
    implicitHeight: 92

    Row {
        objectName: "notchTimerViewRow"
        anchors.centerIn: parent
        spacing: 14
        NotchTimerRing {
            objectName: "notchTimerViewRing"
            anchors.verticalCenter: parent.verticalCenter
            timer: root.timer
            diameter: 40
            lineWidth: 4
        }
        NotchTimerClock {
            objectName: "notchTimerViewClock"
            anchors.verticalCenter: parent.verticalCenter
            timer: root.timer
            pixelSize: 30
        }
    }
}
