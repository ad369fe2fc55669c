import QtQuick
import Velmar.Design.Native
import Velmar.Design as Design

// One day of the history: its title over a card of its rows, a divider under all but the last.
Column {
    id: root
    objectName: "daySection"
    required property var section      // { day, title, entries }
    required property var history      // the history model
    property bool reduceMotion: DesignSettings.reduceMotion
    // The part of this section that is on screen, in its own coordinates.
    property real visibleTop: 0
    property real visibleBottom: 0

    spacing: 12
    width: parent ? parent.width : 640

    Text {
        objectName: "dayTitle"
        text: root.section.title
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 1.3
        color: Design.Palette.muted
    }

    Item {
        width: root.width
        height: rows.height

        Rectangle {
            anchors.fill: parent
            radius: 18
            color: Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.38)
            border.width: 1
            border.color: Design.Palette.border
        }

        Column {
            id: rows
            width: parent.width
            Repeater {
                model: root.section.entries
                delegate: Column {
                    id: rowSlot
                    required property var modelData
                    required property int index
                    width: rows.width
                    readonly property real slotTop: rows.parent.y + y
                    readonly property bool onScreen: root.visibleBottom > slotTop && root.visibleTop < slotTop + height
                    // After the list's update: loading more rebuilds the sections this row is in.
                    // Checked once laid out, since a new row starts at the top.
                    function appeared() {
                        const slot = rowSlot
                        const id = modelData.id
                        const history = root.history
                        Qt.callLater(() => { if (slot && slot.onScreen) history.loadMoreIfLastVisible(id) })
                    }
                    onOnScreenChanged: if (onScreen) appeared()
                    Component.onCompleted: appeared()

                    WorkspaceHistoryRow {
                        width: rowSlot.width
                        row: root.history.rowObject(rowSlot.modelData.id)
                        reduceMotion: root.reduceMotion
                    }
                    Item {
                        objectName: "divider"
                        visible: rowSlot.index < root.section.entries.length - 1
                        width: rowSlot.width
                        height: 1
                        Rectangle {
                            x: 80
                            width: parent.width - 80
                            height: 1
                            color: Design.Palette.border
                        }
                    }
                }
            }
        }
    }
}
