import QtQuick
import QtQuick.Controls.Basic
import "." as Design

// A menu of the app: white, with a thin border, whatever the desktop's palette, so that its
// items' highlight stands out.
Menu {
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: Design.Palette.surface
        border.color: Design.Palette.border
        radius: 6
    }
}
