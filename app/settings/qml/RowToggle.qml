import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// The small on/off switch of a row; its label only for assistive technologies. Writes nothing:
// the caller stores the value in onToggled and the switch follows `checked`.
Item {
    id: root
    property string label
    property bool checked
    signal toggled(bool on)

    implicitWidth: 32
    implicitHeight: 18
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: if (root.enabled) root.toggled(!root.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: root.checked ? Design.Palette.accent : Qt.rgba(0, 0, 0, 0.12)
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
    HandCursor { hovering: mouse.containsMouse && root.enabled }
}
