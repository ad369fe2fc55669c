import QtQuick
import Velmar.Overlay.Native

// The countdown's remaining time as "mm:ss", or "Čas!" while the alarm rings. The text simply
// changes with each tick; its frame is as wide as the widest digits make it, so the ear does not
// jitter when a narrow digit comes up.
Item {
    id: root
    objectName: "notchTimerClock"

    property QtObject timer
    property real pixelSize: 11

    readonly property string text: IdleNotchRules.clockText(timer ? timer.remaining : 0, timer ? timer.isRinging : false)
    // Digits only: the frame of "mm:ss" at its widest.
    readonly property bool counting: /^[0-9:]+$/.test(text)

    // As wide as the text would be with its digits at their widest.
    readonly property real frameWidth: {
        metrics.font  // measured again once the metrics hold the label's font
        if (!counting) return label.implicitWidth
        let widest = 0
        for (let d = 0; d <= 9; ++d) widest = Math.max(widest, metrics.advanceWidth(text.replace(/[0-9]/g, String(d))))
        return Math.max(widest, label.implicitWidth)
    }

    implicitWidth: frameWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        objectName: "notchTimerClockText"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        color: OverlayColors.content
        font.pixelSize: root.pixelSize
        font.weight: Font.DemiBold
    }

    FontMetrics {
        id: metrics
        font: label.font
    }
}
