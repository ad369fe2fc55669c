import QtQuick
import "." as Design

// The ring around the control that has the keyboard: drawn outside its edge, so that it shows
// on any fill. Put it into the control; it shows while its parent has the active focus, which only
// the keyboard gives the controls that are pressed with the mouse.
//   radius: the ring's corner radius (the control's own plus the gap)
//   shown: when it shows; a box around a field binds it to the field's focus
Rectangle {
    objectName: "focusRing"
    readonly property real gap: 3
    x: -gap
    y: -gap
    width: parent ? parent.width + 2 * gap : 0
    height: parent ? parent.height + 2 * gap : 0
    z: 100
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Design.Palette.accent
    property bool shown: parent !== null && parent.activeFocus
    visible: shown
    Accessible.ignored: true
}
