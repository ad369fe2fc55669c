import QtQuick
import QtQuick.Controls.Basic
import Velmar.Design.Native
import Velmar.Design as Design

// The on/off switch of a settings row. It writes nothing itself: the caller stores the value in
// onToggled, and the switch then follows `checked` again.
Item {
    id: root
    objectName: "rowToggle"
    property string label
    property bool checked: false
    signal toggled(bool on)

    implicitWidth: control.implicitWidth
    implicitHeight: control.implicitHeight

    Switch {
        id: control
        objectName: "rowToggleSwitch"
        anchors.fill: parent
        // The label only for assistive technologies.
        text: root.label
        checked: root.checked
        hoverEnabled: true
        // Tab reaches it whatever the platform theme says of buttons; Space flips it, Return too.
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: toggleByKeyboard()
        Keys.onEnterPressed: toggleByKeyboard()
        function toggleByKeyboard() {
            if (!enabled) return
            toggle()
            toggled()
        }
        padding: 0
        spacing: 0
        Accessible.name: root.label
        contentItem: Item {}
        implicitWidth: indicator.implicitWidth
        implicitHeight: indicator.implicitHeight

        indicator: Rectangle {
            objectName: "rowToggleTrack"
            x: 0
            y: 0
            // The small size.
            implicitWidth: 32
            implicitHeight: 18
            radius: height / 2
            color: control.checked ? Design.Palette.accent : Qt.rgba(0, 0, 0, 0.09)
            border.width: control.checked ? 0 : 1
            border.color: Qt.rgba(0, 0, 0, 0.06)
            opacity: control.enabled ? 1 : 0.5

            Rectangle {
                objectName: "rowToggleKnob"
                width: parent.height - 2
                height: width
                radius: width / 2
                y: 1
                x: control.checked ? parent.width - width - 1 : 1
                color: "white"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.08)
                Behavior on x { enabled: !DesignSettings.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
            }
        }

        onToggled: {
            const on = checked;
            checked = Qt.binding(() => root.checked);
            root.toggled(on);
        }

        HandCursor {
            hovering: control.hovered
        }
        Design.FocusRing {
            radius: height / 2
        }
    }
}
