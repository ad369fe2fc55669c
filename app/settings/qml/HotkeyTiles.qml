import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// The hotkey's tiles: the three offered choices, and the current one when it is another.
Column {
    id: root
    property string choice
    signal chosen(string choice)

    readonly property var offered: ["rightOption", "fn", "leftControl"]
    spacing: 10

    Row {
        spacing: 12
        Repeater {
            model: root.offered.indexOf(root.choice) >= 0 ? root.offered : root.offered.concat([root.choice])
            delegate: Rectangle {
                id: tile
                required property string modelData
                readonly property bool selected: modelData === root.choice
                width: 96
                height: 44
                radius: 9
                color: selected ? Design.Palette.mint : Design.Palette.canvas
                border.width: selected ? 1.5 : 1
                border.color: selected ? Design.Palette.accent : Design.Palette.border
                Accessible.role: Accessible.Button
                Accessible.name: modelData
                Accessible.selected: selected

                Text {
                    anchors.centerIn: parent
                    text: tile.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: tile.selected ? Font.DemiBold : Font.Normal
                }
                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.chosen(tile.modelData)
                }
                HandCursor { hovering: mouse.containsMouse }
            }
        }
    }
}
