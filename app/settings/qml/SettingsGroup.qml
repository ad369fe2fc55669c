import QtQuick
import Velmar.Design as Design

// A titled white card whose rows lie directly on one another.
Column {
    id: root
    property string title
    default property alias content: rows.data

    width: parent ? parent.width : implicitWidth
    spacing: 10

    Text {
        x: 2
        text: root.title.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        color: Design.Palette.muted
    }

    Item {
        width: root.width
        implicitHeight: rows.implicitHeight

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "white"
            border.width: 1
            border.color: Design.Palette.border
        }

        Column {
            id: rows
            width: parent.width
        }
    }
}
