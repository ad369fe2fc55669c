import QtQuick
import Velmar.Design as Design

// The page card's title and subtitle; they change at once with the route.
Column {
    id: root
    objectName: "pageHeading"
    required property var shell
    spacing: 7

    Text {
        objectName: "pageTitle"
        textFormat: Text.PlainText
        text: root.shell.headingTitle
        font.pixelSize: 24
        font.weight: Font.DemiBold
        font.letterSpacing: -0.5
        color: Design.Palette.ink
    }
    Text {
        objectName: "pageSubtitle"
        text: root.shell.headingSubtitle
        font.pixelSize: 13
        color: Design.Palette.muted
    }
}
