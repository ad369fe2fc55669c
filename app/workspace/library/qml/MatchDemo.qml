import QtQuick
import Velmar.Design as Design
import Velmar.Library.Native

// Which heard variants of a sample word the chosen matching takes; chips at the leading edge.
Item {
    id: root
    objectName: "matchDemo"
    property bool tolerant
    implicitWidth: chips.implicitWidth
    implicitHeight: chips.implicitHeight
    width: parent ? parent.width : implicitWidth

    Row {
        id: chips
        spacing: 6
        Repeater {
            model: SnippetIllustrationRules.matchChips(root.tolerant)
            delegate: Rectangle {
                id: chip
                required property var modelData
                readonly property bool matched: modelData.matched
                readonly property color ink: matched ? Design.Palette.ink : Design.Palette.muted
                objectName: "matchChip_" + modelData.word
                width: chipRow.implicitWidth + 18
                height: chipRow.implicitHeight + 10
                radius: height / 2
                color: matched ? Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, 0.12)
                               : Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.5)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        objectName: "matchChipWord"
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.word
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: chip.ink
                    }
                    Design.DesignSymbol {
                        objectName: "matchChipMark"
                        anchors.verticalCenter: parent.verticalCenter
                        name: chip.matched ? "checkmark" : "xmark"
                        pointSize: 10
                        weight: Font.Bold
                        color: chip.ink
                    }
                }
            }
        }
    }
}
