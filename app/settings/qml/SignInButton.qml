import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// A text button in the application's button look whose label can lead with a small spinner.
Item {
    id: root
    property bool primary: false
    property string text
    property bool spinning: false
    signal clicked()

    readonly property bool hovered: mouse.containsMouse
    readonly property var look: DesignRules.buttonLook(primary, enabled, mouse.pressed, hovered, DesignSettings.reduceMotion)

    implicitWidth: label.implicitWidth + 2 * look.horizontalPadding
    implicitHeight: label.implicitHeight + 2 * look.verticalPadding
    opacity: look.opacity
    scale: look.scale
    Behavior on opacity { enabled: root.look.animationMs > 0; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (root.enabled) root.clicked()
    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                   && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        if (root.enabled) root.clicked()
    }
    Design.FocusRing {}

    Rectangle {
        anchors.fill: parent
        radius: root.look.cornerRadius
        color: root.look.fill
        border.width: 1
        border.color: root.look.border
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 8
        SmallSpinner {
            objectName: root.objectName + "Spinner"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.spinning
            running: visible
            width: 16
            height: 16
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: root.look.fontSize
            font.weight: root.look.fontWeight
            color: Design.Palette.ink
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    HandCursor { hovering: mouse.containsMouse }
}
