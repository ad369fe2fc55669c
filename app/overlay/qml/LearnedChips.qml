import QtQuick
import Velmar.Design as Design
import Velmar.Overlay.Native

// What was just learned from the user's corrections: a header over one chip per item, wrapping
// over as many lines as it takes. Chips are told apart by their position; removing one is the
// caller's (`remove(index)`).
Item {
    id: root
    objectName: "learnedChips"

    property var items: []
    signal remove(int index)

    readonly property real spacing: 6

    // Without a width of its own it takes the chips' unspecified width.
    implicitWidth: Math.max(header.implicitWidth, chips.unspecifiedWidth)
    implicitHeight: header.implicitHeight + spacing + chips.implicitHeight

    Text {
        id: header
        objectName: "learnedHeader"
        text: "NAUČENO"
        textFormat: Text.PlainText
        font.pointSize: OverlayDrawing.pointsForPixels(9.5)
        font.weight: Font.DemiBold
        font.letterSpacing: 1.4
        color: OverlayColors.label
    }

    FlowLayoutRow {
        id: chips
        objectName: "learnedChipsRow"
        y: header.implicitHeight + root.spacing
        width: root.width
        spacing: root.spacing

        Repeater {
            model: root.items
            delegate: Chip {}
        }
    }

    component Chip: Item {
        id: chip
        required property int index
        required property string modelData

        objectName: "learnedChip" + index
        readonly property real gap: 6
        implicitWidth: 9 + title.implicitWidth + gap + removeButton.implicitWidth + 9
        implicitHeight: 5 + Math.max(title.implicitHeight, removeButton.implicitHeight) + 5

        // A capsule: the fill, then its border inside the edge over it.
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: OverlayColors.chipFill
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: OverlayColors.chipBorder
        }

        Text {
            id: title
            objectName: "learnedChipTitle" + chip.index
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            text: chip.modelData
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            font.pixelSize: 11
            color: OverlayColors.content
        }

        PlainButton {
            id: removeButton
            objectName: "learnedChipRemove" + chip.index
            x: title.x + title.implicitWidth + chip.gap
            anchors.verticalCenter: parent.verticalCenter
            accessibleName: "Zapomenout"
            onClicked: root.remove(chip.index)

            Design.DesignSymbol {
                color: "white"
                name: "xmark"
                pointSize: 8
                weight: Font.Bold
            }
        }
    }
}
