import QtQuick
import QtQuick.Controls.Basic
import "." as Design

// An item of the app's menus: the item the arrows or the pointer are on is drawn in a clear tint on
// the menu's white, so that the keyboard shows where Return goes. A destructive one is drawn in
// the system red.
MenuItem {
    id: root
    property bool destructive: false
    contentItem: Text {
        leftPadding: root.indicator ? root.indicator.width + root.spacing : 0
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.destructive ? "#ff3b30" : Design.Palette.ink
        opacity: root.enabled ? 1 : 0.4
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        objectName: "menuItemHighlight"
        implicitWidth: 200
        implicitHeight: 40
        x: 1
        y: 1
        width: root.width - 2
        height: root.height - 2
        color: root.down ? Design.Palette.mintHover : root.highlighted ? Design.Palette.mint : "transparent"
    }
}
