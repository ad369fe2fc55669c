import QtQuick

// The countdown timer's compact control in the nook: the time left, and the share of it as a bar.
Item {
    id: root
    objectName: "notchTimerView"

    property QtObject timer

    readonly property real remaining: timer ? Math.max(0, timer.remaining) : 0
    readonly property real progress: timer ? Math.max(0, Math.min(1, timer.progress)) : 0

    implicitWidth: 228
    implicitHeight: 92

    function clock(seconds) {
        const whole = Math.max(0, Math.ceil(seconds))
        const pad = (n) => (n < 10 ? "0" : "") + n
        return pad(Math.floor(whole / 60)) + ":" + pad(whole % 60)
    }

    Text {
        objectName: "notchTimerViewClock"
        anchors.centerIn: parent
        text: root.clock(root.remaining)
        textFormat: Text.PlainText
        color: root.timer && root.timer.isRinging ? OverlayColors.silentAmber : "white"
        font.pixelSize: 28
        font.weight: Font.DemiBold
    }
    Rectangle {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        anchors.horizontalCenter: parent.horizontalCenter
        width: 120
        height: 3
        radius: 1.5
        color: Qt.rgba(1, 1, 1, 0.12)
        Rectangle {
            width: parent.width * root.progress
            height: parent.height
            radius: parent.radius
            color: "white"
        }
    }
}
