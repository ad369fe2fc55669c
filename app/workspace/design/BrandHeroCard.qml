import QtQuick
import "." as Design

// A hero panel: the brand glow behind an overline, a headline of several lines, an optional
// detail and a row of actions.
Item {
    id: root
    objectName: "brandHeroCard"
    property string overline
    property var headline: []
    // Absent: undefined or an empty string.
    property var detail
    default property alias actions: actionRow.data

    readonly property bool hasDetail: detail !== undefined && detail !== null && detail !== ""

    implicitWidth: column.implicitWidth + 60
    implicitHeight: column.implicitHeight + 60

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Design.Palette.surface
    }
    // Cut to the card's rounded outline.
    Design.BrandWaves {
        anchors.fill: parent
        clipRadius: 18
    }
    Rectangle {
        objectName: "brandHeroCardBorder"
        anchors.fill: parent
        radius: 18
        color: "transparent"
        border.width: 1
        border.color: Design.Palette.border
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 30
        spacing: 18

        Text {
            objectName: "brandHeroCardOverline"
            text: root.overline.toUpperCase()
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 2.2
            color: Design.Palette.muted
        }

        Column {
            objectName: "brandHeroCardHeadline"
            visible: root.headline.length > 0
            spacing: 2
            Repeater {
                model: root.headline
                Text {
                    required property string modelData
                    objectName: "brandHeroCardHeadlineLine"
                    text: modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    font.letterSpacing: -0.9
                    color: Design.Palette.ink
                }
            }
        }

        Text {
            objectName: "brandHeroCardDetail"
            visible: root.hasDetail
            width: Math.min(420, column.width)
            text: root.hasDetail ? root.detail : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Design.Palette.muted
        }

        Row {
            id: actionRow
            objectName: "brandHeroCardActions"
            spacing: 10
        }
    }
}
