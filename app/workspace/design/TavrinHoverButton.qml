import QtQuick
import Velmar.Design.Native

// A quiet button around content the caller built: only a soft highlight under the pointer.
Item {
    id: root
    objectName: "tavrinHoverButton"
    default property alias content: body.data
    property string accessibleName: ""
    signal clicked()

    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed
    readonly property var look: DesignRules.hoverLook(pressed, hovered, DesignSettings.reduceMotion)

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height
    opacity: look.opacity

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (root.enabled) root.clicked()

    Rectangle {
        objectName: "tavrinHoverFill"
        anchors.fill: parent
        radius: root.look.cornerRadius
        color: root.look.fill
        Behavior on color { enabled: root.look.animationMs > 0; ColorAnimation { duration: 160; easing.type: Easing.OutQuad } }
    }

    Item {
        id: body
        anchors.fill: parent
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    HandCursor {
        hovering: mouse.containsMouse
    }
}
