import QtQuick
import Velmar.Design as Design
import Velmar.Design.Native

// A selectable picture card: the whole card is one button that runs `action`; the card never
// changes `selected` itself.
Item {
    id: root
    objectName: "choiceCard"
    property bool selected: false
    // Run on a click; a function without arguments.
    property var action
    default property alias content: column.data
    property bool reduceMotion: DesignSettings.reduceMotion
    readonly property bool hovering: mouse.containsMouse
    readonly property real contentWidth: width - 24

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24
    scale: hovering && !selected ? 1.02 : 1
    Behavior on scale { enabled: !root.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Accessible.role: Accessible.Button
    Accessible.selectable: true
    Accessible.selected: root.selected
    Accessible.onPressAction: root.run()
    // The keyboard presses it as the mouse does: Tab reaches it, Space or Return presses it.
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return
                                   && event.key !== Qt.Key_Enter))
            return
        event.accepted = true
        root.run()
    }
    Design.FocusRing {}

    function run() {
        if (typeof root.action === "function") root.action()
    }

    SoftShadowItem {
        objectName: "choiceCardShadow"
        anchors.fill: parent
        anchors.margins: -40
        cornerRadius: 14
        radius: 6
        offsetY: 2
        color: Qt.rgba(Design.Palette.accent.r, Design.Palette.accent.g, Design.Palette.accent.b, root.selected ? 0.18 : 0)
        Behavior on color { enabled: !root.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    Rectangle {
        objectName: "choiceCardBackground"
        anchors.fill: parent
        radius: 14
        color: root.selected ? Design.Palette.mist
                             : Qt.rgba(Design.Palette.canvas.r, Design.Palette.canvas.g, Design.Palette.canvas.b, 0.45)
        border.width: root.selected ? 1.5 : 1
        border.color: root.selected ? Design.Palette.accent : Design.Palette.border
        Behavior on color { enabled: !root.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on border.color { enabled: !root.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }

    Column {
        id: column
        objectName: "choiceCardContent"
        x: 12
        y: 12
        width: root.contentWidth
        spacing: 8
    }

    MouseArea {
        id: mouse
        objectName: "choiceCardMouse"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.run()
    }

    HandCursor {
        objectName: "choiceCardCursor"
        hovering: mouse.containsMouse
    }
}
