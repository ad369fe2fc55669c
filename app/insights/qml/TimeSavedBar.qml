import QtQuick
import Velmar.Design as Design
import Velmar.Insights.Native

// One comparison bar of the time-saved card: its label over a sub-label, the bar on its track,
// and the time at the trailing edge.
Item {
    id: root
    property string label
    property string sublabel
    property string time
    property real fraction: 0
    property color barColor: Design.Palette.accent

    implicitHeight: Math.max(labels.implicitHeight, 11)

    Column {
        id: labels
        width: 94
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Qt.rgba(0, 0, 0, 0.85)
        }
        Text {
            text: root.sublabel
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Design.Palette.muted
        }
    }

    Item {
        id: bar
        objectName: root.objectName + "Track"
        x: labels.width + 12
        width: Math.max(root.width - x - 12 - timeText.width, 0)
        height: 11
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: Qt.rgba(Design.Palette.border.r, Design.Palette.border.g, Design.Palette.border.b, 0.45)
        }
        Rectangle {
            objectName: root.objectName + "Fill"
            width: InsightsRules.filledBarWidth(bar.width, root.fraction)
            height: parent.height
            radius: 6
            color: root.barColor
        }
    }

    Text {
        id: timeText
        objectName: root.objectName + "Time"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 66
        horizontalAlignment: Text.AlignRight
        text: root.time
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Qt.rgba(0, 0, 0, 0.85)
    }
}
