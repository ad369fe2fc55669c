import QtQuick
import Velmar.Overlay.Native

// The busy indicator: a wave running through the bars on the clock, so every instance on screen
// moves in step.
Item {
    id: root
    objectName: "processingBars"
    property real meterWidth: 32
    property real meterHeight: 12
    property real amplitude: 0.5
    property color color: OverlayColors.content
    property int count: 8
    property real bar: 2.2
    property real spacing: 1.9

    implicitWidth: meterWidth
    implicitHeight: meterHeight

    // The timeline: the clock time, taken every 50 ms while shown.
    OverlayClock {
        id: clock
        interval: 50
        running: root.visible
    }

    Row {
        objectName: "processingBarsRow"
        // Exactly centred: the bars are too small to snap to whole pixels.
        anchors.centerIn: parent
        anchors.alignWhenCentered: false
        spacing: root.spacing
        Repeater {
            model: Math.max(0, root.count)
            Rectangle {
                objectName: "processingBar" + index
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                anchors.alignWhenCentered: false
                width: root.bar
                height: OverlayDrawing.processingBarHeight(index, clock.seconds, root.meterHeight, root.bar, root.amplitude)
                radius: width / 2
                color: root.color
            }
        }
    }
}
