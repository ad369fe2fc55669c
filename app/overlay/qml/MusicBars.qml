import QtQuick
import Velmar.Overlay.Native

// The music level meter of the now-playing row: six bars over the published band levels,
// invisible (still taking its frame) while capture is unavailable.
Item {
    id: root
    objectName: "musicBars"
    property QtObject levels

    readonly property var bands: levels && levels.levels ? levels.levels : []

    implicitWidth: 30
    implicitHeight: 12
    opacity: levels && levels.available ? 1 : 0

    Row {
        objectName: "musicBarsRow"
        // Exactly centred: the bars are too small to snap to whole pixels.
        anchors.centerIn: parent
        anchors.alignWhenCentered: false
        spacing: 2.8
        Repeater {
            model: 6
            Rectangle {
                objectName: "musicBar" + index
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                anchors.alignWhenCentered: false
                width: 2.4
                height: OverlayDrawing.musicBarHeight(index < root.bands.length ? root.bands[index] : 0)
                radius: width / 2
                color: OverlayColors.bars
                Behavior on height {
                    NumberAnimation { duration: 1000 / 30; easing.type: Easing.Linear }
                }
            }
        }
    }
}
