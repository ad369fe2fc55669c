import QtQuick
import "." as Design

// A centred symbol, title and explanation for an empty list.
Item {
    id: root
    objectName: "tavrinEmptyState"
    property string symbol
    property string title
    property string detail

    implicitWidth: Math.max(tile.width, titleText.implicitWidth, detailText.width)
    implicitHeight: column.implicitHeight + 60

    Column {
        id: column
        anchors.top: parent.top
        anchors.topMargin: 30
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 13

        Rectangle {
            id: tile
            objectName: "tavrinEmptyStateTile"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60
            height: 60
            radius: 16
            color: Design.Palette.mist
            Design.DesignSymbol {
                objectName: "tavrinEmptyStateSymbol"
                anchors.centerIn: parent
                name: root.symbol
                pointSize: 24
                weight: Font.Light
                color: Design.Palette.muted
            }
        }

        Text {
            id: titleText
            objectName: "tavrinEmptyStateTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.Medium
            color: Design.Palette.ink
        }

        Text {
            id: detailText
            objectName: "tavrinEmptyStateDetail"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(Math.ceil(measure.advanceWidth) + 1, 360)
            text: root.detail
            textFormat: Text.PlainText
            font: measure.font
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Design.Palette.muted
        }
    }

    TextMetrics {
        id: measure
        text: root.detail
        font.pixelSize: 13
    }
}
