import QtQuick
import Velmar.Design as Design

// A titled white card; its rows lie directly on one another.
Column {
    id: root
    property string title
    default property alias content: rows.data

    width: parent ? parent.width : implicitWidth
    spacing: 10

    Text {
        leftPadding: 2
        text: root.title.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        color: Design.Palette.muted
    }
    Rectangle {
        width: root.width
        height: rows.implicitHeight
        radius: 14
        color: "white"
        // Qt Quick draws the border inside the edge.
        border.width: 1
        border.color: Design.Palette.border

        Column {
            id: rows
            width: parent.width
        }
    }
}
