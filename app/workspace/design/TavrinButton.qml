import QtQuick
import Velmar.Design.Native
import "." as Design

// The application's text button: primary (filled mint) or secondary (white, outlined).
Item {
    id: root
    objectName: "tavrinButton"
    property bool primary: false
    property string text
    signal clicked()

    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property var look: DesignRules.buttonLook(primary, enabled, pressed, hovered, DesignSettings.reduceMotion)

    implicitWidth: label.implicitWidth + 2 * look.horizontalPadding
    implicitHeight: label.implicitHeight + 2 * look.verticalPadding
    opacity: look.opacity
    scale: look.scale
    Behavior on opacity { enabled: root.look.animationMs > 0; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
    Behavior on scale { enabled: root.look.animationMs > 0; NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (root.enabled) root.clicked()

    Rectangle {
        objectName: "tavrinButtonFill"
        anchors.fill: parent
        radius: root.look.cornerRadius
        color: root.look.fill
        // Qt Quick draws the border inside the edge.
        border.width: 1
        border.color: root.look.border
        Behavior on color { enabled: root.look.animationMs > 0; ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
    }

    Text {
        id: label
        objectName: "tavrinButtonLabel"
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: root.look.fontSize
        font.weight: root.look.fontWeight
        color: Design.Palette.ink
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    HandCursor {
        objectName: "tavrinButtonCursor"
        hovering: mouse.containsMouse
    }
}
