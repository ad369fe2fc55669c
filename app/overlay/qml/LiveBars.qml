import QtQuick
import Velmar.Overlay.Native

// The recording level meter: white capsules rippling with the microphone level.
Item {
    id: root
    objectName: "liveBars"
    property QtObject model
    property real meterWidth: 32
    property real meterHeight: 12
    property int count: 8
    property real bar: 2.2
    property real spacing: 1.9

    readonly property real level: model ? model.level : 0

    implicitWidth: meterWidth
    implicitHeight: meterHeight

    // The timeline: the clock time, taken every 60 ms while shown.
    OverlayClock {
        id: clock
        interval: 60
        running: root.visible
    }

    Row {
        objectName: "liveBarsRow"
        // Exactly centred: the bars are too small to snap to whole pixels.
        anchors.centerIn: parent
        anchors.alignWhenCentered: false
        spacing: root.spacing
        Repeater {
            model: Math.max(0, root.count)
            Rectangle {
                objectName: "liveBar" + index
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                anchors.alignWhenCentered: false
                width: root.bar
                height: OverlayDrawing.liveBarHeight(index, clock.seconds, root.level, root.meterHeight, root.bar)
                radius: width / 2
                color: OverlayColors.liveBars
            }
        }
    }
}
