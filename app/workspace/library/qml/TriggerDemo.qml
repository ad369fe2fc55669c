import QtQuick
import Velmar.Design as Design
import Velmar.Library.Native

// What the chosen mode does with the typed trigger: alone it always fires, inside a sentence
// only for "anywhere".
Column {
    id: root
    objectName: "triggerDemo"
    property string mode
    property string trigger
    spacing: 6

    Repeater {
        model: SnippetIllustrationRules.triggerDemoRows(root.mode, root.trigger)
        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            readonly property bool fires: modelData.fires
            readonly property bool allSemibold: index === 0
            objectName: "triggerDemoRow_" + index
            width: root.width
            height: Math.max(texts.height, ending.height) + 14
            radius: 10
            color: fires ? Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.12)
                         : Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.5)
            readonly property color ink: fires ? Design.Palette.ink : Design.Palette.muted

            // The text on one line, shrinking to 85 % before the trigger is cut.
            Item {
                id: texts
                objectName: "triggerDemoTextBox"
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, row.width - 20 - ending.width - 8 - 4 - 8)
                height: line.height * line.scale
                clip: true
                Row {
                    id: line
                    objectName: "triggerDemoText"
                    transformOrigin: Item.TopLeft
                    readonly property real natural: lead.implicitWidth + shown.implicitWidth + tail.implicitWidth
                    scale: SnippetIllustrationRules.shrinkScale(texts.width, natural, 0.85)
                    readonly property real fitted: texts.width / scale
                    Text {
                        id: lead
                        text: row.modelData.lead
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: row.allSemibold ? Font.DemiBold : Font.Normal
                        color: row.ink
                    }
                    Text {
                        id: shown
                        objectName: "triggerDemoTrigger"
                        width: Math.max(0, Math.min(implicitWidth, line.fitted - lead.implicitWidth - tail.implicitWidth))
                        text: row.modelData.trigger
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: row.ink
                    }
                    Text {
                        id: tail
                        text: row.modelData.tail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: row.allSemibold ? Font.DemiBold : Font.Normal
                        color: row.ink
                    }
                }
            }

            Row {
                id: ending
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Design.DesignSymbol {
                    objectName: "triggerDemoSymbol"
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.fires ? "checkmark.circle.fill" : "minus.circle"
                    pointSize: 13
                    weight: Font.DemiBold
                    color: row.fires ? Design.Palette.ink
                                     : Qt.rgba(Design.Palette.muted.r, Design.Palette.muted.g, Design.Palette.muted.b, 0.6)
                }
                Text {
                    objectName: "triggerDemoLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.fires ? "vloží se" : "nevloží se"
                    textFormat: Text.PlainText
                    font.pixelSize: 12  // 11.5, in whole pixels
                    font.weight: Font.DemiBold
                    color: row.ink
                }
            }
        }
    }
}
