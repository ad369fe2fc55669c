import QtQuick
import Velmar.Design.Native
import Velmar.Design as Design

// The application a dictation went to: its icon, or the generic symbol when none is found, and
// its name as the history recorded it.
Row {
    id: root
    property string name
    property var bundleID          // absent: undefined or null
    property int fontSize: 11
    // Plain values, so the lookup runs again only when the application does, not on every
    // change of the row (a miss searches the disk).
    readonly property bool hasBundleID: bundleID !== undefined && bundleID !== null
    readonly property string bundleText: hasBundleID ? String(bundleID) : ""
    readonly property url iconSource: DesignRules.appIconSource(root.name, root.hasBundleID ? root.bundleText : undefined)
    readonly property bool hasIcon: iconSource.toString() !== ""

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: "Aplikace: " + root.name

    TintedImage {
        objectName: "applicationIcon"
        visible: root.hasIcon
        anchors.verticalCenter: parent.verticalCenter
        width: 15
        height: 15
        source: root.hasIcon ? root.iconSource.toString() : ""
        tinted: false
        cornerRadius: 3.5
    }
    Design.DesignSymbol {
        objectName: "applicationSymbol"
        visible: !root.hasIcon
        anchors.verticalCenter: parent.verticalCenter
        name: "app"
        pointSize: 12
        color: Design.Palette.muted
    }
    Text {
        objectName: "applicationName"
        anchors.verticalCenter: parent.verticalCenter
        text: root.name
        textFormat: Text.PlainText
        font.pixelSize: root.fontSize
        color: Design.Palette.muted
        Accessible.ignored: true
    }
}
