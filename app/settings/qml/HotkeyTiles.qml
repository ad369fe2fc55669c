import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native
import Velmar.Settings.Native

// The dictation hotkey as large key-cap tiles, with a line below on how the chosen key is used.
// Keeps no copy of the choice: a click only asks the owner of `choice` to change it.
Column {
    id: root
    objectName: "hotkeyTiles"
    // The HotkeyChoice raw value.
    property string choice
    signal chosen(string choice)

    readonly property color labelColor: Qt.rgba(0, 0, 0, 0.85)

    width: parent ? parent.width : implicitWidth
    spacing: 10

    HotkeyTilesModel {
        id: tiles
        choice: root.choice
    }

    Row {
        id: tileRow
        objectName: "hotkeyTileRow"
        spacing: 12

        Repeater {
            model: tiles.tiles
            delegate: Item {
                id: tile
                required property var modelData
                readonly property bool selected: modelData.selected
                objectName: "hotkeyTile_" + modelData.choice
                width: 96
                height: label.implicitHeight

                Accessible.role: Accessible.Button
                Accessible.name: modelData.accessibleName
                Accessible.selectable: true
                Accessible.selected: selected
                Accessible.onPressAction: root.chosen(modelData.choice)
                // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
                activeFocusOnTab: true
                Keys.onPressed: (event) => {
                    if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                               && event.key !== Qt.Key_Enter))
                        return
                    event.accepted = true
                    root.chosen(modelData.choice)
                }
                Design.FocusRing {}

                Column {
                    id: label
                    width: parent.width
                    spacing: 8

                    Rectangle {
                        objectName: "keyCap"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 76
                        height: 44
                        radius: 9
                        color: tile.selected ? Design.Palette.mint : Design.Palette.canvas
                        border.width: tile.selected ? 1.5 : 1
                        border.color: tile.selected ? Design.Palette.accent : Design.Palette.border
                        Text {
                            objectName: "keyCapText"
                            anchors.centerIn: parent
                            // Linux key names are words; the longest ("Ctrl Alt ␣") shrinks to fit.
                            width: parent.width - 8
                            horizontalAlignment: Text.AlignHCenter
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 11
                            text: tile.modelData.keyCaps
                            textFormat: Text.PlainText
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: root.labelColor
                        }
                    }
                    Text {
                        objectName: "tileTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: tile.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: tile.selected ? Font.DemiBold : Font.Normal
                        color: root.labelColor
                    }
                    Text {
                        objectName: "tileCaption"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: tile.modelData.caption
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: tile.modelData.recommended ? Design.Palette.accent : root.labelColor
                    }
                }

                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.chosen(tile.modelData.choice)
                }
                HandCursor {
                    hovering: mouse.containsMouse
                }
            }
        }
    }

    Text {
        objectName: "hotkeyHint"
        width: root.width
        text: tiles.hint
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Design.Palette.muted
    }
}
