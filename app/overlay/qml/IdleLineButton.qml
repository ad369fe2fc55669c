import QtQuick
import Velmar.Overlay.Native

// One of the idle line's hover buttons: its face, its accessible name, its action and, for
// keep-awake, the menu of durations on a secondary click. Reports the pointer entering and
// leaving it to the model.
PlainButton {
    id: root

    property QtObject model
    // One entry of IdleLineRules.buttons.
    property var button
    // The duration menu, for the button that has one.
    property Item menu

    circular: true
    accessibleName: button.accessibleName
    implicitWidth: face.implicitWidth
    implicitHeight: face.implicitHeight

    onClicked: if (root.model) root.model[root.button.action]()
    onHoveredChanged: if (root.model) root.model.setButtonHover(hovered, root.button.hoverTimer, root.button.hoverAwake)

    HoverButtonFace {
        id: face
        objectName: root.objectName + "Face"
        model: root.model
        symbol: root.button.symbol
        progress: root.button.progress
        backdrop: root.button.backdrop
        active: root.button.active
        hovered: root.button.hovered
        hoverMilliseconds: 220
    }

    TapHandler {
        objectName: root.objectName + "MenuTap"
        enabled: root.button.hasMenu && root.menu !== null
        acceptedButtons: Qt.RightButton
        // Like the primary click, only inside the button's circle.
        onTapped: (eventPoint, button) => {
            const p = eventPoint.position
            if (root.inCircle(p.x, p.y)) root.menu.openAt(root, p.x, p.y)
        }
    }
}
