import QtQuick
import "." as Design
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
