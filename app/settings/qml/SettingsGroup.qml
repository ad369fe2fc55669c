import QtQuick
import Velmar.Design as Design

// A titled white card of settings rows, laid directly on one another.
Column {
    id: root
    objectName: "settingsGroup"
    property string title
    default property alias content: rows.data

    width: parent ? parent.width : implicitWidth
    spacing: 10

    Text {
        objectName: "groupCaption"
        x: 2
        width: root.width - 2
        // Full case mapping without a locale: the diacritics stay ("ZVUK A INDIKÁTOR").
        text: root.title.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        color: Design.Palette.muted
        elide: Text.ElideRight
    }

    Rectangle {
        id: card
        objectName: "groupCard"
        width: root.width
        height: rows.implicitHeight
        radius: 14
        color: "white"

        Column {
            id: rows
            objectName: "groupRows"
            width: card.width
            spacing: 0
        }

        // Over the rows and inside the edge, so the card keeps its size.
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 1
            border.color: Design.Palette.border
        }
    }
}
