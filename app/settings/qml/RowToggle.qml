import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// The small on/off switch of a row; its label is only for assistive technologies. It writes
// nothing itself: the caller writes the setting in onToggled.
Item {
    id: root
    property string label
    property bool checked: false
    signal toggled(bool on)

    implicitWidth: 32
    implicitHeight: 18

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: if (root.enabled) root.toggled(!root.checked)
    Accessible.onPressAction: if (root.enabled) root.toggled(!root.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? Design.Palette.accent : Design.Palette.border
    }

    Rectangle {
        width: root.height - 4
        height: width
        radius: width / 2
        x: root.checked ? root.width - width - 2 : 2
        y: 2
        color: "white"
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.toggled(!root.checked)
    }

    HandCursor {
        hovering: mouse.containsMouse && root.enabled
    }
}
