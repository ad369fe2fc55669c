import QtQuick
import Velmar.Design.Native
import Velmar.Design as Design

// The items a correction taught, as chips after "NAUČENO", each with a button that forgets it.
// One line; the chips do not wrap.
Row {
    id: root
    // The items' titles, in the row's order.
    property var items: []
    signal remove(int index)

    spacing: 8

    FontMetrics { id: chipFont; font.pixelSize: 11 }

    Text {
        objectName: "learnedHeading"
        // On the chips' first baseline.
        y: 5 + chipFont.ascent - baselineOffset
        text: "NAUČENO"
        textFormat: Text.PlainText
        font.pixelSize: 10  // pixel sizes are whole: 9.5 rounded
        font.weight: Font.DemiBold
        font.letterSpacing: 1.4
        color: Design.Palette.muted
    }

    Repeater {
        objectName: "learnedChips"
        model: root.items
        delegate: Rectangle {
            id: chip
            required property string modelData
            required property int index
            objectName: "learnedChip" + index
            width: chipRow.implicitWidth + 18
            height: chipRow.implicitHeight + 10
            radius: height / 2
            color: Design.Palette.mist
            border.width: 1
            border.color: Design.Palette.border

            Row {
                id: chipRow
                x: 9
                y: 5
                spacing: 6
                Text {
                    objectName: "learnedTitle" + chip.index
                    text: chip.modelData
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font.pixelSize: 11
                    color: Design.Palette.ink
                }
                HistoryPlainButton {
                    objectName: "forgetButton" + chip.index
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    accessibleName: "Zapomenout"
                    hitMargin: 4
                    onClicked: root.remove(chip.index)
                    Design.DesignSymbol {
                        anchors.fill: parent
                        name: "xmark"
                        pointSize: 8
                        weight: Font.Bold
                        color: Design.Palette.ink
                    }
                }
            }
        }
    }
}
