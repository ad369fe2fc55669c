import QtQuick
import "." as Design

// A screen's heading: the title in ink and, under it, an optional subtitle in muted. Every
// window's heading (the workspace pages, the settings panes, the onboarding steps, the sign-in
// screen) is one of these, so none falls back to black. With `wraps` both lines wrap to the
// heading's width (the subtitle to `subtitleWidth`); without it they take the width they need.
Column {
    id: root
    objectName: "pageHeading"
    property string title
    property string subtitle
    property real titleSize: 24
    property int titleWeight: Font.DemiBold
    property real titleTracking: -0.5
    // A title with a span in another colour comes as styled text; what is read out is plain.
    property int titleFormat: Text.PlainText
    property string accessibleTitle: title
    property real subtitleSize: 13
    // 0: the font's own line height.
    property real subtitleLineHeight: 0
    property bool wraps: false
    property real subtitleWidth: width
    property int alignment: Text.AlignLeft
    property string titleObjectName: "pageTitle"
    property string subtitleObjectName: "pageSubtitle"
    spacing: 7

    Text {
        objectName: root.titleObjectName
        width: root.wraps ? root.width : implicitWidth
        text: root.title
        textFormat: root.titleFormat
        wrapMode: root.wraps ? Text.WordWrap : Text.NoWrap
        horizontalAlignment: root.alignment
        font.pixelSize: root.titleSize
        font.weight: root.titleWeight
        font.letterSpacing: root.titleTracking
        color: Design.Palette.ink
        Accessible.role: Accessible.Heading
        Accessible.name: root.accessibleTitle
    }
    Text {
        objectName: root.subtitleObjectName
        visible: root.subtitle !== ""
        width: root.wraps ? root.subtitleWidth : implicitWidth
        text: root.subtitle
        textFormat: Text.PlainText
        wrapMode: root.wraps ? Text.WordWrap : Text.NoWrap
        horizontalAlignment: root.alignment
        lineHeightMode: root.subtitleLineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: root.subtitleLineHeight > 0 ? root.subtitleLineHeight : 1
        font.pixelSize: root.subtitleSize
        color: Design.Palette.muted
    }
}
