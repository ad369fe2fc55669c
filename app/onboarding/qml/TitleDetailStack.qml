import QtQuick
import Velmar.Design as Design

// A title over its detail, leading-aligned; both shown as they are, each wrapping at word breaks
// once it is wider than the room given.
//   title, detail: the two strings
//   titleSize, detailSize: their sizes (whole pixels are drawn)
//   spacing: the space between them
//   maximumWidth: the room; the stack is as wide as its longer line up to it
Column {
    id: root
    objectName: "titleDetailStack"
    property string title
    property string detail
    property real titleSize: 13
    property real detailSize: 11.5
    // The inherited text colour for the title.
    property color titleColor: Design.Palette.ink
    property real maximumWidth: Infinity
    // The width of the longer of the two lines, unwrapped.
    readonly property real naturalWidth: Math.max(titleText.implicitWidth, detailText.implicitWidth)

    width: Math.max(0, Math.min(naturalWidth, maximumWidth))
    spacing: 1

    Text {
        id: titleText
        objectName: "titleDetailTitle"
        width: root.width
        wrapMode: Text.Wrap
        text: root.title
        textFormat: Text.PlainText
        font.pixelSize: Math.round(root.titleSize)
        font.weight: Font.DemiBold
        color: root.titleColor
    }
    Text {
        id: detailText
        objectName: "titleDetailDetail"
        width: root.width
        wrapMode: Text.Wrap
        text: root.detail
        textFormat: Text.PlainText
        font.pixelSize: Math.round(root.detailSize)
        color: Design.Palette.muted
    }
}
