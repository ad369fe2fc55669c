import QtQuick
import Velmar.Overlay.Native

// The countdown in the nook's right pane, 228 × 92: the ring and the remaining time, larger,
// centred. Follows the timer and sets nothing; a click on it opens the timer's own panel, where
// the length is picked and the countdown started (`activated`).
Item {
    id: root
    objectName: "notchTimerView"

    property QtObject timer
    signal activated()

    Accessible.role: Accessible.Button
    Accessible.name: "Nastavit časovač"
    Accessible.onPressAction: root.activated()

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

    Text {
        objectName: "notchTimerViewHint"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 2
        text: "Nastavit časovač"
        textFormat: Text.PlainText
        color: OverlayColors.secondaryText
        font.pixelSize: 10
        font.weight: Font.Medium
        opacity: area.containsMouse ? 1 : 0.7
    }

    MouseArea {
        id: area
        objectName: "notchTimerViewArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activated()
    }
}
