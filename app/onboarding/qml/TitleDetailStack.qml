import QtQuick
import Velmar.Design as Design

// A title over one line of detail, leading-aligned; both shown as they are.
//   title, detail: the two strings
//   titleSize, detailSize: their sizes (whole pixels are drawn)
//   spacing: the space between them
Column {
    id: root
    objectName: "titleDetailStack"
    property string title
    property string detail
    property real titleSize: 13
    property real detailSize: 11.5
    // The inherited text colour for the title.
    property color titleColor: Design.Palette.ink

    spacing: 1

    Text {
        objectName: "titleDetailTitle"
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: Math.round(root.titleSize)
        font.weight: Font.DemiBold
        color: root.titleColor
    }
    Text {
        objectName: "titleDetailDetail"
        text: root.detail
        textFormat: Text.PlainText
        font.pixelSize: Math.round(root.detailSize)
        color: Design.Palette.muted
    }
}
